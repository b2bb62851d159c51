#!/usr/bin/env python3
"""Times panel_change on Dask against the plain Dask way and pandas in one process.

A long panel of (symbol, date, value) rows, made on the workers and persisted
before anything is timed:

1. Speed: 10^4 instruments x 2,500 business days (2.5 * 10^7 rows) on a
   LocalCluster of 1, 2, 4 and 8 worker processes (one thread each), in three
   layouts: partitions of whole instruments, partitions of date ranges with
   every instrument in each (as files written day by day are), and the
   instrument as the index with known divisions. Timed is
   ``frame.assign(change=panel_change(frame)).persist()`` until every
   partition is done (--end compute: gathered into one pandas frame in this
   process; --end sum: each column summed on the workers); against it the
   plain Dask way, ``frame.groupby("symbol").apply(...)`` of a month-end
   resample and a change, and pandas on the same rows in this one process,
   timed between the Dask runs (the machine may be shared): panel_change
   alone, and assigned as the Dask side is (a copy of the frame with the
   column), with the load average after each row. The Dask result stays on
   the workers, as a pipeline's next step would use it; nothing is gathered
   to the client.
   With --check, the figures are compared with pandas' bit for bit.
2. --scale: 10^4 instruments x 10^4 one-minute bars (10^8 rows; 390 a
   trading day) on 4 workers, each worker's peak resident memory sampled
   every 10 ms, with a memory limit per worker (--limit); then a shuffle of
   the same frame by instrument under the same limit, which is what the old
   way did to every row (twice).

The machine may be shared: the load average is printed before and after.

    build/python-venv/bin/python bench/dask_bench.py [--workers 1 2 4 8] [--repeats 3] [--check]
    build/python-venv/bin/python bench/dask_bench.py --scale [--minutes 10000] [--limit 2GB]
"""
import argparse
import os
import threading
import time

import numpy as np
import pandas as pd

import ombrisk


def load():
    return " ".join("%.1f" % x for x in os.getloadavg())


def daily(first, count, days, seed):
    """Instruments first..first+count-1, each over the same business days."""
    dates = pd.bdate_range("2010-01-04", periods=days).to_numpy()
    rng = np.random.default_rng(seed)
    return pd.DataFrame({
        "symbol": np.repeat(np.arange(first, first + count, dtype=np.int32), days),
        "date": np.tile(dates, count),
        "value": (100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, (count, days)), axis=1))).ravel(),
    })


def by_dates(instruments, days, lo, hi, seed):
    """Every instrument on business days lo..hi-1, day by day."""
    dates = pd.bdate_range("2010-01-04", periods=days).to_numpy()[lo:hi]
    rng = np.random.default_rng(seed)
    return pd.DataFrame({
        "symbol": np.tile(np.arange(instruments, dtype=np.int32), hi - lo),
        "date": np.repeat(dates, instruments),
        "value": 100.0 + rng.random(instruments * (hi - lo)),
    })


def minutes(first, count, bars):
    """One-minute bars, 390 a trading day, from 4 January 2021."""
    days = -(-bars // 390)
    stamps = (pd.bdate_range("2021-01-04", periods=days).to_numpy()[:, None]
              + (np.timedelta64(570, "m") + np.arange(390) * np.timedelta64(1, "m"))[None, :]).ravel()[:bars]
    rng = np.random.default_rng(first)
    return pd.DataFrame({
        "symbol": np.repeat(np.arange(first, first + count, dtype=np.int32), bars),
        "date": np.tile(stamps.astype("datetime64[ns]"), count),
        "value": 100.0 + rng.random(count * bars),
    })


def minutes_by_date(instruments, bars, lo, hi, seed):
    """Every instrument's bars lo..hi-1, minute by minute."""
    stamps = minutes(0, 1, bars)["date"].to_numpy()[lo:hi]
    rng = np.random.default_rng(seed)
    return pd.DataFrame({
        "symbol": np.tile(np.arange(instruments, dtype=np.int32), hi - lo),
        "date": np.repeat(stamps, instruments),
        "value": 100.0 + rng.random(instruments * (hi - lo)),
    })


def resample_change(rows):
    """The plain way for one instrument: month-end values, each against the one
    before (the first month against its first value), onto its rows."""
    series = rows.set_index("date")["value"].sort_index(kind="stable").dropna()
    last = series.resample("M").last().dropna()
    base = last.shift(1)
    base.iloc[0] = series.iloc[0]
    change = ((last / base - 1.0) * 100.0).to_period("M")
    return rows.assign(change=change.reindex(rows["date"].dt.to_period("M")).to_numpy())


def plain_way(frame):
    meta = frame._meta.assign(change=np.float64(0))
    return frame.groupby("symbol", group_keys=False).apply(resample_change, meta=meta)


def ours(frame):
    return frame.assign(change=ombrisk.panel_change(frame))


def run(client, make, end="persist"):
    """Seconds to the result: persisted on the workers, gathered into a pandas
    frame here (compute), or reduced there to one number a column (sum)."""
    import distributed
    start = time.perf_counter()
    if end == "persist":
        result = make().persist()
        distributed.wait(result)
    elif end == "compute":
        result = make().compute()
    else:
        result = make().sum().compute()
    seconds = time.perf_counter() - start
    del result
    client.run(lambda: __import__("gc").collect())
    return seconds


def bench_speed(args):
    import dask
    import dask.dataframe as dd
    import distributed

    instruments, days, parts = args.instruments, args.days, args.partitions
    rows = instruments * days
    per = -(-instruments // parts)
    starts = [k * per for k in range(parts) if k * per < instruments]
    shards = [dask.delayed(daily)(a, min(per, instruments - a), days, a) for a in starts]
    meta = daily(0, 0, days, 0)
    bounds = np.linspace(0, days, parts + 1).astype(int)
    date_shards = [dask.delayed(by_dates)(instruments, days, bounds[k], bounds[k + 1], k) for k in range(parts)]

    # pandas on the same rows in the same order, in this one process, timed
    # between the Dask runs: the machine may be shared, and its load change.
    plains = {"whole instruments": pd.concat([s.compute() for s in shards], ignore_index=True),
              "date ranges": pd.concat([s.compute() for s in date_shards], ignore_index=True)}
    plains["indexed, known divisions"] = plains["whole instruments"]
    for plain in plains.values():
        ombrisk.panel_change(plain)  # the first run in a process takes its memory from the system

    def pandas_times(plain):
        """panel_change, the faster of two runs (the first after a Dask run is
        often the slower), and assigned."""
        times = []
        for make in (lambda: ombrisk.panel_change(plain), lambda: plain.assign(change=ombrisk.panel_change(plain)),
                     lambda: ombrisk.panel_change(plain)):
            start = time.perf_counter()
            make()
            times.append(time.perf_counter() - start)
        return min(times[0], times[2]), times[1]

    print("%d instruments x %d business days = %d rows, %d partitions; the Dask result %s; median of %d, seconds; "
          "pandas in this one process on the same rows, timed between the Dask runs" %
          (instruments, days, rows, parts, {"persist": "persisted on the workers", "compute": "gathered here",
                                             "sum": "summed on the workers"}[args.end], args.repeats))
    print()
    print("| workers | layout | panel_change | plain Dask way | plain / ours | pandas, one process | pandas / ours "
          "| pandas assigned | assigned / ours | load |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for workers in args.workers:
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      memory_limit=args.limit, dashboard_address=None,
                                      silence_logs=50) as cluster, distributed.Client(cluster) as client:
            layouts = {
                "whole instruments": dd.from_delayed(shards, meta=meta),
                "date ranges": dd.from_delayed(date_shards, meta=meta),
                "indexed, known divisions": dd.from_delayed(
                    [dask.delayed(lambda f: f.set_index("symbol"))(s) for s in shards], meta=meta.set_index("symbol"),
                    divisions=starts + [instruments - 1]),
            }
            for label, frame in layouts.items():
                frame = frame.persist()
                distributed.wait(frame)
                run(client, lambda: ours(frame.head(1000, npartitions=1, compute=False)))  # warm the workers
                t_ours, t_single, t_assigned = [], [], []
                for _ in range(args.repeats):
                    single, assigned = pandas_times(plains[label])
                    t_single.append(single)
                    t_assigned.append(assigned)
                    t_ours.append(run(client, lambda: ours(frame), args.end))
                t_ours, single, assigned = np.median(t_ours), np.median(t_single), np.median(t_assigned)
                t_plain = float("nan")
                if label != "indexed, known divisions" and not args.no_plain:
                    t_plain = np.median([run(client, lambda: plain_way(frame), args.end)
                                         for _ in range(args.plain_repeats)])
                if args.check and workers == args.workers[0]:
                    got = ours(frame).compute()
                    want = got.drop(columns="change")
                    want = ombrisk.panel_change(want.reset_index() if label.startswith("indexed") else want)
                    same = np.array_equal(got["change"].to_numpy().view(np.uint64), want.to_numpy().view(np.uint64))
                    print("<!-- %s: figures bit-identical to pandas: %s -->" % (label, "yes" if same else "NO"))
                print("| %d | %s | %.2f | %s | %s | %.2f | %.2f | %.2f | %.2f | %s |" % (
                    workers, label, t_ours, "—" if np.isnan(t_plain) else "%.2f" % t_plain,
                    "—" if np.isnan(t_plain) else "%.1f x" % (t_plain / t_ours), single,
                    single / t_ours, assigned, assigned / t_ours, load()), flush=True)


def start_sampler():
    """Each worker's resident memory, at its peak since the last reset."""
    import psutil
    import distributed
    worker = distributed.get_worker()
    if getattr(worker, "_ombrisk_peak", None) is None:
        process = psutil.Process()
        worker._ombrisk_peak = [process.memory_info().rss]

        def sample():
            while True:
                worker._ombrisk_peak[0] = max(worker._ombrisk_peak[0], process.memory_info().rss)
                time.sleep(0.01)
        threading.Thread(target=sample, daemon=True).start()
    worker._ombrisk_peak[0] = 0
    return True


def read_peak():
    """The peak since the last reset (a worker restarted over its limit has none)."""
    import distributed
    peak = getattr(distributed.get_worker(), "_ombrisk_peak", None)
    return peak[0] if peak else float("nan")


def bench_scale(args):
    import dask
    import dask.dataframe as dd
    import distributed

    instruments, bars, parts = args.instruments, args.minutes, args.partitions
    rows = instruments * bars
    meta = minutes(0, 0, bars)
    if args.layout == "instruments":
        per = -(-instruments // parts)
        shards = [dask.delayed(minutes)(a, min(per, instruments - a), bars) for a in range(0, instruments, per)]
    else:
        bounds = np.linspace(0, bars, parts + 1).astype(int)
        shards = [dask.delayed(minutes_by_date)(instruments, bars, bounds[k], bounds[k + 1], k) for k in range(parts)]
    print("%d instruments x %d one-minute bars = %d rows, %d partitions of %s, %d workers, memory limit %s a "
          "worker (no spilling to disk)" % (instruments, bars, rows, len(shards),
                                             "whole instruments" if args.layout == "instruments" else "date ranges",
                                             args.scale_workers, args.limit))
    # Over the limit a worker is restarted, and its tasks fail after a few tries;
    # nothing is spilled to disk or paused, so that the limit is the memory there is.
    dask.config.set({"distributed.worker.memory.target": False, "distributed.worker.memory.spill": False,
                     "distributed.worker.memory.pause": False, "distributed.worker.memory.terminate": 0.95,
                     "distributed.scheduler.allowed-failures": 1})
    with distributed.LocalCluster(n_workers=args.scale_workers, threads_per_worker=1, processes=True,
                                  memory_limit=args.limit, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        frame = dd.from_delayed(shards, meta=meta).persist()
        distributed.wait(frame)
        held = frame.memory_usage(deep=True).sum().compute()
        print("input persisted: %.2f GB in all" % (held / 1e9))
        client.run(start_sampler)
        time.sleep(0.1)
        base = client.run(read_peak)
        print("resident memory a worker with the input: %s GB" % " ".join("%.2f" % (v / 1e9) for v in base.values()))
        for label, make in (("panel_change", lambda: ombrisk.panel_change(frame).to_frame("change")),
                            ("frame.shuffle('symbol') alone", lambda: frame.shuffle("symbol"))):
            client.run(start_sampler)
            before = set(client.run(os.getpid).values())
            start = time.perf_counter()
            try:
                result = make().persist()
                distributed.wait(result, timeout=args.timeout)
                status = "finished"
                if label == "panel_change":
                    status += ", %d figures" % int(result["change"].count().compute())
                else:
                    status += ", %d rows" % int(result.map_partitions(len).sum().compute())
                del result
            except Exception as e:  # a worker killed over its limit, or the timeout
                status = "FAILED: %s %s" % (type(e).__name__, str(e).splitlines()[0][:100] if str(e) else "")
            seconds = time.perf_counter() - start
            time.sleep(2)  # a nanny restarts a killed worker
            peaks = client.run(read_peak)
            restarted = len(set(client.run(os.getpid).values()) - before)
            if restarted:
                status += "; %d worker processes killed over the limit and restarted" % restarted
            if len(peaks) < args.scale_workers:
                status += "; %d of %d workers left" % (len(peaks), args.scale_workers)
            print("%-32s %7.1f s  peak resident memory a worker: %s GB  (%s)" % (
                label, seconds, " ".join("%.2f" % (v / 1e9) for v in peaks.values()), status))
            if status.startswith("FAILED"):
                break
            client.run(lambda: __import__("gc").collect())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--instruments", type=int, default=10_000)
    parser.add_argument("--days", type=int, default=2500)
    parser.add_argument("--minutes", type=int, default=10_000)
    parser.add_argument("--partitions", type=int, default=40)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--plain-repeats", type=int, default=1)
    parser.add_argument("--no-plain", action="store_true", help="leave out the plain Dask way")
    parser.add_argument("--limit", default="4GB", help="memory limit a worker")
    parser.add_argument("--end", choices=["persist", "compute", "sum"], default="persist",
                        help="the Dask result persisted on the workers, gathered here, or summed there")
    parser.add_argument("--check", action="store_true", help="compare the figures with pandas' bit for bit")
    parser.add_argument("--scale", action="store_true", help="the 10^8-row run with peak memory")
    parser.add_argument("--scale-workers", type=int, default=4)
    parser.add_argument("--layout", choices=["instruments", "dates"], default="dates",
                        help="--scale: partitions of whole instruments or of date ranges")
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--keep-freed", action="store_true",
                        help="workers keep freed memory for their next tasks (glibc's mmap threshold 32 MiB, trim "
                             "1 GiB) instead of distributed's trim at 64 KiB, under which every array over 128 KiB "
                             "is new memory from the system, paid for in page faults")
    args = parser.parse_args()
    if args.keep_freed:
        import dask
        dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": 2**30,
                         "distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": 2**25})
    print("library: %s; NumPy %s, pandas %s; %d CPUs; load average before: %s" % (
        ombrisk.library_path(), np.__version__, pd.__version__, os.cpu_count(), load()))
    if args.scale:
        bench_scale(args)
    else:
        bench_speed(args)
    print("load average after: %s" % load())


if __name__ == "__main__":
    main()
