#!/usr/bin/env python3
"""Times the Python package against pandas, and measures its memory.

1. series_change on 10^7 one-minute bars with a DatetimeIndex (390 a trading
   day), on a freshly built series each time (pandas learns facts about an
   index the first time it looks, which a new series does not have yet):
   the package's conversion of the index, its check that the rows are in
   date order, the library and the NaN mapping all included, against the
   pandas line for the same month-end figures (resample to the month's last
   value, pct_change, the first month from its own first value). The
   month-end figures must be the same bits.
2. Peak memory beyond the input (tracemalloc, which sees NumPy's and the
   extension's allocations) of series_change, of the pandas line and of
   periods(), against one float64 array of the input's length.
3. panel_change on a pandas frame of 10^4 instruments x 2,500 business days,
   sorted by instrument and date and shuffled, against a plain groupby that
   gives the same figures (sort by instrument and date, last and first value
   per instrument and month, the previous month's last as the base).
4. With --dask, panel_change on a Dask LocalCluster.

Each figure is the median of --repeats runs (and the spread, min to max),
with the machine's load before and after: the machine may be shared. Pin it
with taskset (or --cpu) for steadier figures. With the package installed
(scripts/test leaves it in build/python-venv):

    taskset -c 2 build/python-venv/bin/python bench/python_bench.py [--entries N] [--repeats N] [--dask]
"""
import argparse
import os
import platform
import time
import tracemalloc

import numpy as np
import pandas as pd

import ombrisk


def timed(repeats, make, runs):
    """Median, min and max seconds of each of runs ({label: f}) on a freshly made
    input, the runs taking turns so that a shared machine's swings fall on all
    of them alike; and each one's last result."""
    times = {label: [] for label in runs}
    results = {}
    for _ in range(repeats):
        for label, f in runs.items():
            x = make()
            start = time.perf_counter()
            results[label] = f(x)
            times[label].append(time.perf_counter() - start)
            del x
    return {label: (float(np.median(t)), min(t), max(t)) for label, t in times.items()}, results


def peak_beyond(make, f):
    """The peak of traced memory while f runs, beyond what its input holds."""
    x = make()
    tracemalloc.start()
    tracemalloc.reset_peak()
    before = tracemalloc.get_traced_memory()[0]
    result = f(x)
    peak = tracemalloc.get_traced_memory()[1] - before
    tracemalloc.stop()
    del result, x
    return peak


def minute_bars(entries):
    days = -(-entries // 390)
    sessions = pd.bdate_range("1960-01-04", periods=days).to_numpy().astype("datetime64[ns]")
    minutes = (np.timedelta64(570, "m") + np.arange(390) * np.timedelta64(1, "m")).astype("timedelta64[ns]")
    stamps = (sessions[:, None] + minutes[None, :]).ravel()[:entries]
    rng = np.random.default_rng(1)
    return stamps, 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.0005, entries)))


def pandas_line(series):
    closes = series.resample("M").last()
    figures = closes.pct_change() * 100.0
    figures.iloc[0] = (closes.iloc[0] / series.iloc[0] - 1.0) * 100.0
    return figures


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def bench_series(entries, repeats):
    stamps, values = minute_bars(entries)

    def fresh():
        return pd.Series(values.copy(), index=pd.DatetimeIndex(stamps.copy()), name="price")

    runs = [("series_change(end_only=True)", lambda s: ombrisk.series_change(s, end_only=True)),
            ("series_change()", ombrisk.series_change),
            ("periods()", ombrisk.periods),
            ("pandas line (resample, pct_change)", pandas_line)]
    print("1. %d one-minute bars, %s to %s, a new series each run; median of %d (min to max), ns an entry:"
          % (entries, stamps[0].astype("M8[D]"), stamps[-1].astype("M8[D]"), repeats))
    for _, f in runs:
        f(fresh())  # once untimed: what a process pays only once (loading the library, pandas' imports)
    figures, results = timed(repeats, fresh, dict(runs))
    medians = {}
    for label, _ in runs:
        median, low, high = figures[label]
        medians[label] = median
        print("   %-36s %7.2f  (%.2f to %.2f)" % (label, median / entries * 1e9, low / entries * 1e9,
                                                   high / entries * 1e9))
    line = medians[runs[3][0]]
    for label, _ in runs[:3]:
        print("   %-36s %7.1f x as fast as the pandas line" % (label, line / medians[label]))
    ours = results[runs[0][0]].dropna().to_numpy()
    theirs = results[runs[3][0]].to_numpy()
    same = ours.shape == theirs.shape and np.array_equal(ours.view(np.uint64), theirs.view(np.uint64))
    print("   month-end figures bit-identical to the pandas line: %s" % ("yes" if same else "NO"))

    array = entries * 8
    print("2. peak memory beyond the input (one float64 array of its length: %.0f MB):" % (array / 1e6))
    peaks = {label: peak_beyond(fresh, f) for label, f in runs}
    for label, _ in runs:
        print("   %-36s %7.0f MB" % (label, peaks[label] / 1e6))
    allowed = peaks[runs[3][0]] + array
    within = True
    for label in (runs[0][0], runs[1][0]):
        within = within and peaks[label] <= allowed
        print("   %-36s %s the pandas line's plus one array (%.0f MB)" % (
            label, "within" if peaks[label] <= allowed else "OVER", allowed / 1e6))
    months = len(results[runs[2][0]])
    print("   %-36s %7.0f bytes a period (%d periods)" % ("periods()", peaks[runs[2][0]] / months, months))
    return same and within


def long_frame(instruments, days):
    dates = pd.bdate_range("2010-01-04", periods=days).to_numpy()
    rng = np.random.default_rng(2)
    return pd.DataFrame({
        "symbol": np.repeat(np.arange(instruments, dtype=np.int32), days),
        "date": np.tile(dates, instruments),
        "value": (100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, (instruments, days)), axis=1))).ravel(),
    })


def groupby_line(frame):
    """The same figures with a plain pandas groupby: in date order within each
    instrument, each month's last value against the month before's, the first
    month from its own first value; back onto the frame's rows."""
    ordered = frame.assign(row=np.arange(len(frame))).sort_values(["symbol", "date"], kind="stable")
    month = ordered["date"].to_numpy().astype("datetime64[M]")
    grouped = ordered.groupby([ordered["symbol"].to_numpy(), month], sort=False)["value"]
    last = grouped.last()
    first = grouped.first().to_numpy()
    symbols = last.index.get_level_values(0).to_numpy()
    last = last.to_numpy()
    base = np.r_[np.nan, last[:-1]]
    new = np.r_[True, symbols[1:] != symbols[:-1]]
    base[new] = first[new]
    figures = (last / base - 1.0) * 100.0
    results = np.empty(len(frame))
    results[ordered["row"].to_numpy()] = figures[grouped.ngroup().to_numpy()]
    return pd.Series(results, index=frame.index, name="value")


def bench_panel(instruments, days, repeats):
    frame = long_frame(instruments, days)
    rows = len(frame)
    print("3. panel_change on pandas, %d instruments x %d days = %d rows; median of %d (min to max), seconds:"
          % (instruments, days, rows, repeats))
    same = True
    for order, make in (("sorted", lambda: frame.copy()),
                        ("shuffled", lambda: frame.sample(frac=1.0, random_state=3))):
        ombrisk.panel_change(make().iloc[:1000])  # once untimed, as above
        figures, results = timed(repeats, make, {"ours": ombrisk.panel_change, "groupby": groupby_line})
        (ours_median, ours_low, ours_high), (line_median, line_low, line_high) = figures["ours"], figures["groupby"]
        # Each run's input is made alike (a copy, or the same shuffle).
        a, b = results["ours"].to_numpy(), results["groupby"].to_numpy()
        same = same and np.array_equal(a.view(np.uint64), b.view(np.uint64))
        print("   %-8s panel_change %6.2f (%.2f to %.2f)   groupby %6.2f (%.2f to %.2f)   %.1f x" % (
            order, ours_median, ours_low, ours_high, line_median, line_low, line_high, line_median / ours_median))
    print("   figures bit-identical to the groupby's: %s" % ("yes" if same else "NO"))
    return same


def bench_dask(instruments, days, workers, partitions):
    import dask
    import dask.dataframe as dd
    import distributed

    per = -(-instruments // partitions)

    def shard(k):
        part = long_frame(min(per, instruments - k * per), days)
        return part.assign(symbol=part["symbol"] + k * per)

    parts = [dask.delayed(shard)(k) for k in range(partitions)]
    meta = long_frame(0, days)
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
        print("4. panel_change on Dask, %d rows, LocalCluster of %d worker processes, %d partitions:"
              % (rows, workers, partitions))
        for label, data in (("indexed by instrument (no shuffle)", indexed),
                            ("instrument as a column (shuffled and back)", frame)):
            start = time.perf_counter()
            result = data.assign(change=ombrisk.panel_change(data)).persist()
            distributed.wait(result)
            seconds = time.perf_counter() - start
            count = int(result["change"].count().compute())
            print("   %-44s %6.2f s  %6.1f ns a row  (%d figures)" % (label, seconds, seconds / rows * 1e9, count))
        del client


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=10_000_000)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--instruments", type=int, default=10_000)
    parser.add_argument("--days", type=int, default=2500)
    parser.add_argument("--cpu", type=int, help="pin the process to this CPU")
    parser.add_argument("--dask", action="store_true", help="also time panel_change on a Dask LocalCluster")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--partitions", type=int, default=40)
    args = parser.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    cpus = sorted(os.sched_getaffinity(0))
    print("library: %s" % ombrisk.library_path())
    print("machine: %s, %d CPUs, this process on %s; NumPy %s, pandas %s" % (
        platform.processor() or platform.machine(), os.cpu_count(), cpus if len(cpus) < 8 else "%d CPUs" % len(cpus),
        np.__version__, pd.__version__))
    print("load average before: %s" % load())
    ok = bench_series(args.entries, args.repeats)
    ok = bench_panel(args.instruments, args.days, args.repeats) and ok
    if args.dask:
        bench_dask(args.instruments, args.days, args.workers, args.partitions)
    print("load average after: %s" % load())
    raise SystemExit(0 if ok else 1)


if __name__ == "__main__":
    main()
