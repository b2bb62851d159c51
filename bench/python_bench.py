#!/usr/bin/env python3
"""Times the Python package against pandas.

1. series_change on an intraday series with a DatetimeIndex (390 one-minute
   bars a trading day), conversion of the index and NaN mapping included,
   against the pandas idiom for the same month-end figures: resample to the
   month's last value, pct_change, and the first month from its own first
   value. Each is timed on a freshly built series and again on the same one
   (pandas remembers what it learnt about an index); the month-end figures
   must be the same bits.
2. panel_change on instruments x days in long form with Dask on a local
   cluster, the instruments sharded over the partitions; once indexed by
   instrument (no shuffle) and once with the instrument as a column (shuffled).

With the package installed (scripts/test leaves it in build/python-venv):

    build/python-venv/bin/python bench/python_bench.py [--entries N] [--instruments N] [--days N] [--workers N]
"""
import argparse
import time

import numpy as np
import pandas as pd

import ombrisk


def first_and_again(repeats, make, f):
    """The best time of f on a freshly built input, and of f again on the same
    input: pandas keeps facts about an index (sortedness, frequency) after it
    first works them out."""
    first, again = [], []
    for _ in range(repeats):
        x = make()
        start = time.perf_counter()
        result = f(x)
        first.append(time.perf_counter() - start)
        start = time.perf_counter()
        f(x)
        again.append(time.perf_counter() - start)
    return min(first), min(again), result


def intraday(entries):
    days = -(-entries // 390)
    sessions = pd.bdate_range("1960-01-04", periods=days).to_numpy().astype("datetime64[ns]")
    minutes = (np.timedelta64(570, "m") + np.arange(390) * np.timedelta64(1, "m")).astype("timedelta64[ns]")
    index = pd.DatetimeIndex((sessions[:, None] + minutes[None, :]).ravel()[:entries])
    rng = np.random.default_rng(1)
    values = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.0005, entries)))
    return pd.Series(values, index=index, name="price")


def idiom(series):
    closes = series.resample("M").last()
    figures = closes.pct_change() * 100.0
    figures.iloc[0] = (closes.iloc[0] / series.iloc[0] - 1.0) * 100.0
    return figures


def bench_series(entries, repeats):
    series = intraday(entries)

    def fresh():
        return pd.Series(series.to_numpy().copy(), index=pd.DatetimeIndex(series.index.to_numpy().copy()))

    runs = [("ombrisk.series_change(end_only=True)", lambda s: ombrisk.series_change(s, end_only=True)),
            ("ombrisk.series_change()", ombrisk.series_change),
            ("pandas idiom (resample, pct_change)", idiom)]
    times = {}
    results = {}
    print("series_change, %d intraday entries (%s to %s), best of %d, ns an entry:" % (
        entries, series.index[0].date(), series.index[-1].date(), repeats))
    print("  %-38s %12s %12s" % ("", "first call", "again"))
    for label, f in runs:
        first, again, results[label] = first_and_again(repeats, fresh, f)
        times[label] = (first, again)
        print("  %-38s %12.2f %12.2f" % (label, first / entries * 1e9, again / entries * 1e9))
    ours, theirs = times[runs[0][0]], times[runs[2][0]]
    print("  ratio to the idiom (end_only): %.1f x on the first call, %.1f x again" % (
        theirs[0] / ours[0], theirs[1] / ours[1]))
    a = results[runs[0][0]].dropna().to_numpy()
    b = results[runs[2][0]].dropna().to_numpy()
    same = a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))
    print("  month-end figures bit-identical: %s" % ("yes" if same else "NO"))
    return same


def shard(first, count, days, seed):
    """Instruments first .. first+count-1 over the same business days, in long form."""
    rng = np.random.default_rng(seed)
    dates = pd.bdate_range("2010-01-04", periods=days).to_numpy()
    steps = rng.normal(0.0, 0.01, (count, days))
    return pd.DataFrame({
        "symbol": np.repeat(np.arange(first, first + count, dtype=np.int32), days),
        "date": np.tile(dates, count),
        "value": (100.0 * np.exp(np.cumsum(steps, axis=1))).ravel(),
    })


def bench_panel(instruments, days, workers, partitions):
    import dask
    import dask.dataframe as dd
    import distributed

    per = -(-instruments // partitions)
    parts = [dask.delayed(shard)(k * per, min(per, instruments - k * per), days, k) for k in range(partitions)]
    meta = shard(0, 0, days, 0)
    rows = instruments * days
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        frame = dd.from_delayed(parts, meta=meta).persist()
        distributed.wait(frame)
        indexed = dd.from_delayed([dask.delayed(lambda f: f.set_index("symbol"))(p) for p in parts],
                                  meta=meta.set_index("symbol"),
                                  divisions=[k * per for k in range(partitions)] + [instruments - 1]).persist()
        distributed.wait(indexed)
        print("panel_change, %d instruments x %d days = %d rows, Dask LocalCluster of %d worker processes, "
              "%d partitions:" % (instruments, days, rows, workers, partitions))
        for label, data in (("indexed by instrument (no shuffle)", indexed), ("instrument as a column (shuffled)", frame)):
            start = time.perf_counter()
            result = ombrisk.panel_change(data).persist()
            distributed.wait(result)
            seconds = time.perf_counter() - start
            count = int(result.count().compute())
            print("  %-36s %7.2f s  %6.1f ns a row  (%d figures)" % (label, seconds, seconds / rows * 1e9, count))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=10_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--instruments", type=int, default=10_000)
    parser.add_argument("--days", type=int, default=2500)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--partitions", type=int, default=40)
    args = parser.parse_args()
    print("library:", ombrisk.library_path())
    same = bench_series(args.entries, args.repeats)
    bench_panel(args.instruments, args.days, args.workers, args.partitions)
    raise SystemExit(0 if same else 1)


if __name__ == "__main__":
    main()
