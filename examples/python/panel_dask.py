#!/usr/bin/env python3
"""Monthly changes of many instruments at once, with Dask on a local cluster.

    python panel_dask.py [--instruments N] [--workers N]

The instruments are variations of the bundled sample, in long form (symbol,
date, value), in a Dask DataFrame; ombrisk.panel_change works through it
partition by partition on the workers."""
import argparse
import os

import numpy as np
import pandas as pd

import ombrisk

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "prices.csv")


def panel(instruments):
    sample = pd.read_csv(SAMPLE, parse_dates=["date"])
    rng = np.random.default_rng(7)
    frames = []
    for k in range(instruments):
        drift = np.exp(np.cumsum(rng.normal(0.0, 0.004, len(sample))))
        frames.append(pd.DataFrame({"symbol": "X%02d" % k, "date": sample["date"],
                                    "value": sample["close"].to_numpy() * drift}))
    return pd.concat(frames, ignore_index=True)


def main():
    import dask.dataframe as dd
    import distributed

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--instruments", type=int, default=12)
    parser.add_argument("--workers", type=int, default=2)
    args = parser.parse_args()

    frame = panel(args.instruments)
    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster):
        data = dd.from_pandas(frame, npartitions=4)
        # Each figure lands on its own row, whatever the frame's index.
        frame = data.assign(change=ombrisk.panel_change(data, end_only=True)).compute()
    ends = frame.dropna(subset=["change"])
    # The last month of each instrument, and the best and worst months overall.
    print(ends.groupby("symbol").tail(1).to_string(index=False, float_format="%.2f"))
    best, worst = ends.loc[ends["change"].idxmax()], ends.loc[ends["change"].idxmin()]
    print("best month:  %s %s %+.2f %%" % (best["symbol"], best["date"].strftime("%Y-%m"), best["change"]))
    print("worst month: %s %s %+.2f %%" % (worst["symbol"], worst["date"].strftime("%Y-%m"), worst["change"]))


if __name__ == "__main__":
    main()
