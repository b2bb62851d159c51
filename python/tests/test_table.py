import os
import subprocess

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from conftest import REPO

import ombrisk

PROGRAM = os.path.join(REPO, "build", "native", "bin", "ombrisk")

# December 2004 to March 2007 with gaps: no March 2005, no 2006; February 2005
# has a zero base.
GAPS = pd.Series([10.0, 0.0, 5.0, 6.0, 3.0],
                 index=pd.DatetimeIndex(["2004-12-15", "2005-01-14", "2005-02-15", "2005-04-15", "2007-03-01"]))


def program_table(csv):
    """The program's --table as {(year, column): text}, with the '*' that marks a
    period not following the one just before; headings and footnotes skipped."""
    assert os.path.isfile(PROGRAM), "build the native preset first: " + PROGRAM
    done = subprocess.run([PROGRAM, "--table", csv], capture_output=True, text=True, check=True,
                          env=dict(os.environ, NO_COLOR="1"), timeout=60)
    cells = {}
    for line in done.stdout.splitlines():
        if not line[:4].isdigit():
            continue
        year = int(line[:4])
        for k, column in enumerate(ombrisk._table.COLUMNS):
            cells[(year, column)] = line[4 + 9 * k:4 + 9 * (k + 1)].strip()
    return cells


def our_texts(t):
    cells = {}
    for year in t.index:
        for column in t.columns:
            v = t.at[year, column]
            text = "NA" if t.attrs["no_value"].at[year, column] else "" if np.isnan(v) else "%.2f" % v
            if text and t.attrs["not_consecutive"].at[year, column]:
                text += "*"
            cells[(year, column)] = text
    return cells


@pytest.mark.parametrize("sample", ["prices", "gaps"])
def test_same_figures_as_the_program(sample, prices, tmp_path):
    if sample == "prices":
        series, csv = prices, os.path.join(REPO, "examples", "prices.csv")
    else:
        series, csv = GAPS, str(tmp_path / "gaps.csv")
        GAPS.rename("value").to_csv(csv, index_label="date", date_format="%Y-%m-%d")
    t = ombrisk.table(series)
    assert list(t.columns) == ombrisk._table.COLUMNS and t.index.dtype == np.int64
    assert our_texts(t) == program_table(csv)


def test_cells_flags_and_figures():
    t = ombrisk.table(GAPS)
    assert list(t.index) == [2004, 2005, 2007]
    figures = {(y, c): t.at[y, c] for y in t.index for c in t.columns if not np.isnan(t.at[y, c])}
    assert figures == {(2004, "Dec"): 0.0, (2004, "Year"): 0.0, (2005, "Jan"): -100.0, (2005, "Apr"): (6.0 / 5.0 - 1.0) * 100.0,
                       (2005, "Year"): -40.0, (2007, "Mar"): -50.0, (2007, "Year"): -50.0}
    no_value = t.attrs["no_value"]
    assert [(y, c) for y in t.index for c in t.columns if no_value.at[y, c]] == [(2005, "Feb")]
    gaps = t.attrs["not_consecutive"]
    assert [(y, c) for y in t.index for c in t.columns if gaps.at[y, c]] == \
        [(2004, "Dec"), (2004, "Year"), (2005, "Apr"), (2007, "Mar"), (2007, "Year")]


@pytest.mark.parametrize("index, message", [
    (pd.DatetimeIndex(["2005-01-14", "2004-12-15"]), r"index\[1\] .* goes back from index\[0\]"),
    (pd.Index([-115859.0, 0.0]), r"index\[0\] .* outside 15 October 1582 to 9999"),
    (pd.Index([0.0, np.nan]), r"index\[1\] .* outside"),
])
def test_table_refuses(index, message):
    with pytest.raises(ValueError, match=message):
        ombrisk.table(pd.Series([1.0, 2.0], index=index))


def test_heatmap_draws_the_table(prices):
    t = ombrisk.table(GAPS)
    ax = ombrisk.heatmap(t)
    texts = sorted(x.get_text() for x in ax.texts)
    assert texts == sorted(["0.00*", "0.00*", "-100.00", "NA", "20.00*", "-40.00", "-50.00*", "-50.00*"])
    for image in ax.images:  # diverging colours centred on 0
        assert image.norm.vmin == -image.norm.vmax and image.get_cmap().name == "RdYlGn"
    plt.close(ax.figure)

    _, ax = plt.subplots()
    assert ombrisk.heatmap(prices, ax=ax) is ax
    assert len(ax.texts) == 10 * 13 and [t.get_text() for t in ax.get_yticklabels()][0] == "2015"
    plt.close(ax.figure)

    empty = pd.Series([], index=pd.DatetimeIndex([]), dtype=np.float64)
    assert ombrisk.table(empty).shape == (0, 13)
    with pytest.raises(ValueError, match="nothing to draw"):
        ombrisk.heatmap(empty)
