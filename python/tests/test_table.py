import io
import os
import re

import numpy as np
import pandas as pd
import pytest
from conftest import REPO, bits, run_program

import ombrisk

# December 2004 to March 2007 with gaps: no March 2005, no 2006; February 2005
# has a zero base.
GAPS = pd.Series([10.0, 0.0, 5.0, 6.0, 3.0],
                 index=pd.DatetimeIndex(["2004-12-15", "2005-01-14", "2005-02-15", "2005-04-15", "2007-03-01"]))


def program_table(csv):
    """The program's --table as {(year, column): text}, each cell with its '*'.
    Cells are read by the column heading that they end under, not by width."""
    lines = run_program("--table", csv).splitlines()
    head = next(line for line in lines if line.startswith("Year"))
    ends = {m.end(): m.group() for m in re.finditer(r"\S+", head)}
    cells = {}
    for line in lines:
        if not re.match(r"\d{4}\s", line):
            continue
        year = int(line[:4])
        for m in re.finditer(r"\S+", line[4:]):
            text = m.group()
            end = m.start() + 4 + len(text.rstrip("*"))
            column = ends[min(ends, key=lambda e: abs(e - end))]
            cells[(year, column)] = text
    return cells


def our_texts(t, marks):
    """Our table as the program prints it: 2 decimals, NA, and '*'."""
    cells = {}
    for year in t.index:
        for column in t.columns:
            mark = marks.at[year, column]
            if mark in ("", "*"):
                cells[(year, column)] = "%.2f%s" % (t.at[year, column], mark)
            elif mark.startswith("NA"):
                cells[(year, column)] = mark
    return cells


@pytest.mark.parametrize("sample", ["prices", "gaps"])
def test_same_figures_as_the_program(sample, prices, tmp_path):
    if sample == "prices":
        series, csv = prices, os.path.join(REPO, "examples", "prices.csv")
    else:
        series, csv = GAPS, str(tmp_path / "gaps.csv")
        GAPS.rename("value").to_csv(csv, index_label="date", date_format="%Y-%m-%d")
    t, marks = ombrisk.table(series, marks=True)
    assert list(t.columns) == ombrisk._table.COLUMNS and t.columns[-1] == "Annual"
    assert t.index.dtype == np.int64 and t.index.name == "Year"
    assert our_texts(t, marks) == program_table(csv)


def test_cells_marks_and_figures():
    t, marks = ombrisk.table(GAPS, marks=True)
    assert list(t.index) == [2004, 2005, 2006, 2007]  # every year, 2006 without data
    figures = {(y, c): t.at[y, c] for y in t.index for c in t.columns if not np.isnan(t.at[y, c])}
    assert figures == {(2004, "Dec"): 0.0, (2004, "Annual"): 0.0, (2005, "Jan"): -100.0,
                       (2005, "Apr"): (6.0 / 5.0 - 1.0) * 100.0, (2005, "Annual"): -40.0, (2007, "Mar"): -50.0,
                       (2007, "Annual"): -50.0}
    assert marks.loc[2005].tolist() == ["", "NA", "none", "*"] + ["none"] * 8 + [""]
    assert (marks.loc[2006] == "none").all()
    assert marks.loc[2007, "Mar"] == "*" and marks.loc[2004, "Dec"] == "*"
    assert set(marks.to_numpy().ravel()) <= set(ombrisk.MARKS)


def test_a_frame_pandas_can_take_apart(prices, tmp_path):
    t = ombrisk.table(prices)
    flat = t.reset_index()
    assert list(flat.columns) == ["Year"] + ombrisk._table.COLUMNS
    back = pd.read_csv(io.StringIO(t.to_csv()), index_col="Year", float_precision="round_trip")
    assert list(back.columns) == list(t.columns) and back.index.equals(t.index)
    assert bits(back) == bits(t)


def test_marks_travel_with_a_slice(prices):
    t, marks = ombrisk.table(prices, marks=True)
    part, part_marks = t.loc[2020:], marks.loc[2020:]
    ax = ombrisk.heatmap(part, marks=part_marks)
    texts = {(round(x.get_position()[1]), round(x.get_position()[0])): x.get_text() for x in ax.texts}
    assert texts[(0, 0)] == "%.2f" % t.at[2020, "Jan"]  # 2020 is not the first period here
    whole = ombrisk.heatmap(t, marks=marks)
    assert any(x.get_text() == "%.2f*" % t.at[2015, "Jan"] for x in whole.texts)
    with pytest.raises(ValueError, match="slice them alike"):
        ombrisk.heatmap(part, marks=marks)


def test_unsorted_rows_give_the_same_table(prices):
    t = ombrisk.table(prices)
    assert bits(ombrisk.table(prices.sample(frac=1.0, random_state=3))) == bits(t)
    assert bits(ombrisk.table(prices.iloc[::-1])) == bits(t)


def test_a_run_of_one_month_number_across_a_year():
    # 31 January 2020 straight on to 4 January 2021: one January period.
    series = pd.Series([10.0, 11.0, 12.0], index=pd.DatetimeIndex(["2019-12-31", "2020-01-31", "2021-01-04"]))
    with pytest.warns(ombrisk.PeriodSpansYearsWarning, match="January from 2020 to 2021"):
        t, marks = ombrisk.table(series, marks=True)
    assert marks.at[2020, "Jan"] == "part" and np.isnan(t.at[2020, "Jan"])
    assert marks.at[2021, "Jan"] == "*" and t.at[2021, "Jan"] == (12.0 / 10.0 - 1.0) * 100.0


@pytest.mark.parametrize("index, message", [
    (pd.Index([-115859.0, 0.0]), r"index\[0\] .* outside 15 October 1582 to 9999"),
    (pd.Index([0.0, 2958466.0]), r"index\[1\] .* beyond 31 December 9999"),
    (pd.Index([0.0, np.nan]), r"index\[1\] .* is NaN"),
])
def test_table_refuses(index, message):
    with pytest.raises(ValueError, match=message):
        ombrisk.table(pd.Series([1.0, 2.0], index=index))


def test_empty():
    empty = pd.Series([], index=pd.DatetimeIndex([]), dtype=np.float64)
    t, marks = ombrisk.table(empty, marks=True)
    assert t.shape == marks.shape == (0, 13)
    with pytest.raises(ValueError, match="nothing to draw"):
        ombrisk.heatmap(empty)
