#!/usr/bin/env python3
"""The monthly and yearly changes of a price series as a year-by-month table,
and optionally its heatmap as a PNG, with the ombrisk package.

    python monthly_table.py [PRICES.csv] [--heatmap OUT.png]

The CSV has a date and a value on each row (by default the bundled sample,
examples/prices.csv)."""
import argparse
import os
import sys
import tempfile

import pandas as pd

import ombrisk

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "prices.csv")


def save_png(figure, path):
    """Writes beside the target and moves over it once complete."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, partial = tempfile.mkstemp(suffix=".png", dir=folder)
    os.close(handle)
    umask = os.umask(0)
    os.umask(umask)
    mode = os.stat(path).st_mode & 0o777 if os.path.exists(path) else 0o666 & ~umask
    try:
        figure.savefig(partial, dpi=110, bbox_inches="tight")
        os.chmod(partial, mode)
        os.replace(partial, path)
    except BaseException:
        os.remove(partial)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("prices", nargs="?", default=SAMPLE, help="CSV file: date,value rows")
    parser.add_argument("--heatmap", metavar="OUT.png", help="also draw the table into this PNG file")
    args = parser.parse_args()

    frame = pd.read_csv(args.prices, parse_dates=[0], index_col=0)
    prices = frame.iloc[:, 0]
    table, marks = ombrisk.table(prices, marks=True)
    # The figures with their marks, as the program prints them: NA for no
    # figure (a zero or NaN divisor), '*' when not from the period just before.
    figures = table.applymap(lambda v: "" if pd.isna(v) else "%.2f" % v)
    cells = figures.where(marks.isin(["", "*"]), "") + marks.where(marks.isin(["*", "NA", "NA*"]), "")
    print(cells.to_string())

    if args.heatmap:
        import matplotlib

        matplotlib.use("Agg")
        ax = ombrisk.heatmap(table, marks=marks)
        ax.set_title("%s: change in percent (* not from the period just before)" % os.path.basename(args.prices))
        save_png(ax.figure, args.heatmap)
    return 0


if __name__ == "__main__":
    sys.exit(main())
