#!/usr/bin/env python3
"""Draws the heatmaps of the README and the Python page: the bundled sample,
and the same series with gaps, a month of NaN values and a fall of 100 %.

    python draw_heatmaps.py [OUT_DIR]     # default: docs/ of the source tree

Writes prices_heatmap.png and gaps_heatmap.png there."""
import os
import sys

import matplotlib

matplotlib.use("Agg")

import pandas as pd  # noqa: E402

import ombrisk  # noqa: E402
from monthly_table import SAMPLE, save_png  # noqa: E402

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


def with_gaps_and_an_outlier(prices):
    """No rows from March to May 2017, NaN for every row of August 2019, and a
    close of 0 on 30 June 2021: June falls 100 % and July has no figure."""
    series = prices.drop(prices["2017-03":"2017-05"].index).copy()
    series["2019-08"] = float("nan")
    series["2021-06-30"] = 0.0
    return series


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DOCS
    prices = pd.read_csv(SAMPLE, parse_dates=["date"], index_col="date")["close"]
    for name, series, title in (
            ("prices_heatmap.png", prices, "examples/prices.csv"),
            ("gaps_heatmap.png", with_gaps_and_an_outlier(prices),
             "with gaps (spring 2017), no valid value (August 2019) and a fall of 100 % (June 2021)")):
        ax = ombrisk.heatmap(series)
        ax.set_title("%s: change in percent (* not from the period just before)" % title, fontsize=10)
        save_png(ax.figure, os.path.join(out, name))
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()
