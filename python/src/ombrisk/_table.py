"""table(): years by months, the figures of the ombrisk program's --table."""
from typing import Literal, Tuple, Union, overload

import numpy as np
import pandas as pd

from . import _convert, _results, _walk
from ._calendar import FIRST_GREGORIAN, MONTHS, NO_VALUE, SERIAL_END, year_month

COLUMNS = MONTHS + ["Annual"]

# What each cell of table(..., marks=True)'s second frame says.
MARKS = {
    "": "a figure: the change from the month (or year) just before",
    "*": "a figure, not from the month (or year) just before: after a gap in the dates, or the first period, "
         "measured from its own first value",
    "NA": "no figure: the value it is measured from is 0 or NaN (the program's NA)",
    "NA*": "no figure, as NA, for a period not following the one just before",
    "nan": "rows, but no figure: none of them has a valid value (or, with skipna=False, the figure is NaN)",
    "part": "rows, but their figure is in a later cell: one month number straight on across a gap of whole years",
    "none": "no rows",
}


def _marks_frame(index):
    return pd.DataFrame("none", index=index, columns=COLUMNS)


@overload
def table(series: pd.Series, *, skipna: bool = ..., marks: Literal[False] = ...) -> pd.DataFrame: ...


@overload
def table(series: pd.Series, *, skipna: bool = ..., marks: Literal[True]) -> Tuple[pd.DataFrame, pd.DataFrame]: ...


@overload
def table(series: pd.Series, *, skipna: bool = ...,
          marks: bool = ...) -> Union[pd.DataFrame, Tuple[pd.DataFrame, pd.DataFrame]]: ...


def table(series: pd.Series, *, skipna: bool = True,
          marks: bool = False) -> Union[pd.DataFrame, Tuple[pd.DataFrame, pd.DataFrame]]:
    """Years by months: each month's and each year's change, in percent, as the
    ``ombrisk`` program's ``--table`` gives them.

    The series is read in date order, whatever order its rows come in, and
    with ``skipna`` without its NaN values (see :func:`series_change`).

    Parameters
    ----------
    series : pandas.Series
        As for :func:`series_change`, with dates from 15 October 1582 to
        31 December 9999.
    skipna : bool
        Leave out rows whose value is NaN.
    marks : bool
        Also return a second frame of the same shape that says what each
        cell is (see Returns).

    Returns
    -------
    pandas.DataFrame or (pandas.DataFrame, pandas.DataFrame)
        The figures: one row for every year from the first to the last
        (index ``Year``, int64), columns ``Jan`` to ``Dec`` and ``Annual``,
        NaN where there is no figure. With ``marks``, also the marks: the
        same index and columns, each cell a string of :data:`MARKS`: ``""``
        a figure from the period just before, ``"*"`` a figure not from the
        period just before (the program's ``*``), ``"NA"`` or ``"NA*"`` no
        figure as the value it is measured from is 0 or NaN (the program's
        ``NA``), ``"nan"`` rows but no valid value, ``"part"`` rows whose
        figure is in a later cell, ``"none"`` no rows. Slice both frames
        alike (``t.loc[2020:]``, ``m.loc[2020:]``).

    Raises
    ------
    TypeError, ValueError
        As for :func:`series_change`; also a date outside 15 October 1582 to
        9999, which the table covers.

    Warns
    -----
    PeriodSpansYearsWarning
        As for :func:`series_change`: the cell of such a period's end has
        the figure across those years, its earlier cells are ``"part"``.

    Examples
    --------
    >>> s = pd.Series([80.0, 100.0], index=pd.to_datetime(["2005-01-31", "2005-02-28"]))
    >>> t, m = ombrisk.table(s, marks=True)
    >>> t.loc[2005, "Feb"], m.loc[2005, "Feb"], m.loc[2005, "Jan"]
    (25.0, '', '*')
    """
    skipna = _convert.flag(skipna, "skipna")
    marks_wanted = _convert.flag(marks, "marks")
    rows, vals = _convert.series_parts(series)
    dates = rows.dates()
    outside = np.flatnonzero(~((dates >= FIRST_GREGORIAN) & (dates < SERIAL_END)))
    if outside.size:
        i = int(outside[0])
        raise ValueError("index[%d] (%s) is outside 15 October 1582 to 9999, which the table covers"
                         % (i, series.index[i]))
    if len(vals) == 0:
        index = pd.Index([], dtype=np.int64, name="Year")
        figures = pd.DataFrame(np.empty((0, 13)), index=index, columns=COLUMNS)
        return (figures, _marks_frame(index)) if marks_wanted else figures

    first_year, _ = year_month(dates.min())
    last_year, _ = year_month(dates.max())
    years = np.arange(int(first_year), int(last_year) + 1, dtype=np.int64)
    cells = np.full((len(years), 13), np.nan)
    cell_marks = np.full(cells.shape, "none", dtype=object)  # years by 13: made whether wanted or not
    if marks_wanted and skipna:
        # Cells whose rows all have NaN values get no period below: "nan".
        # Every other cell with rows gets its period's mark, or "part".
        left = np.flatnonzero(np.isnan(vals))
        year, month = year_month(dates[left])
        cell_marks[year - years[0], month - 1] = "nan"
        cell_marks[year - years[0], 12] = "nan"
    for by_year in (0, 1):
        found = _walk.find_periods(rows, vals, by_year, None, skipna, "sorted")
        after, end_year, end_month = _results.follows(found, rows, by_year)
        r = end_year - years[0]
        c = np.full(len(r), 12) if by_year else end_month - 1
        cells[r, c] = _results.nan_for_no_value(found.figures)
        if not marks_wanted:
            continue
        if not by_year:
            # A run of one month number across whole years: its earlier cells are part of it.
            sy, sm = year_month(dates[found.starts])
            for k in np.flatnonzero((sy != end_year) | (sm != end_month)):
                run = found.rows_of(k, vals)
                ry, rm = year_month(dates[run])
                cell_marks[ry - years[0], rm - 1] = "part"
        star = np.where(after, "", "*")
        cell_marks[r, c] = np.where(found.figures == NO_VALUE, np.char.add("NA", star),
                                    np.where(np.isnan(found.figures), "nan", star))
    index = pd.Index(years, name="Year")
    figures = pd.DataFrame(cells, index=index, columns=COLUMNS)
    if not marks_wanted:
        return figures
    return figures, pd.DataFrame(cell_marks, index=index, columns=COLUMNS)

