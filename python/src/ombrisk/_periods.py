"""periods(): one row per period, the Python form of the ombrisk program's --periods."""
from typing import NamedTuple, Optional

import numpy as np
import pandas as pd

from . import _convert, _walk
from ._core import NO_VALUE, _call

FIRST_GREGORIAN = -115858.0  # 15 October 1582: from here on the library's calendar is NumPy's

# The period ends are found by the library itself, a block of rows at a time,
# so that nothing the length of the series is allocated beyond the input.
BLOCK = 1 << 16


def year_month(serials):
    """The Gregorian year and month of each serial, on the day the library counts
    it: it adds the Julian Date of day 0 before it cuts off the time of day. For
    serials from 15 October 1582 on, where the library's calendar is Gregorian."""
    julian = (np.asarray(serials, dtype=np.float64) + 2415018.5) + 0.5
    days = np.floor(julian).astype(np.int64) - 2440588  # days since 1970
    months = days.astype("datetime64[D]").astype("datetime64[M]").astype(np.int64)
    return months // 12 + 1970, months % 12 + 1


class Periods(NamedTuple):
    """The periods of a walk: rows (caller's positions) where each starts and
    ends, each one's figure (NO_VALUE kept), and the walk's positions."""
    starts: np.ndarray
    ends: np.ndarray
    figures: np.ndarray
    steps: np.ndarray  # where each period starts in the walk, and one past the last

    def rows_of(self, k, positions):
        """The caller's rows of period k."""
        steps = slice(int(self.steps[k]), int(self.steps[k + 1]))
        return np.arange(steps.start, steps.stop) if positions is None else positions[steps]


def _same_period(a, b, by_year):
    """Whether the library puts the dates a and b, one after the other, in one period."""
    r = np.full(2, np.nan)
    _call(np.array([a, b]), np.ones(2), r, by_year, True, None)
    return np.isnan(r[0])


def find_periods(rows, vals, positions, by_year, reference):
    """The library's periods of the rows in walk order (positions, or all rows as
    given when None), with their figures."""
    m = len(vals) if positions is None else len(positions)
    if m == 0:
        empty = np.empty(0, dtype=np.int64)
        return Periods(empty, empty, np.empty(0), np.zeros(1, dtype=np.int64))
    ones = np.ones(min(m, BLOCK))
    written = np.empty(min(m, BLOCK))
    ends = []
    last = None
    for s in range(0, m, BLOCK):
        e = min(s + BLOCK, m)
        dates = rows.dates[s:e] if positions is None else np.ascontiguousarray(rows.dates[positions[s:e]])
        r = written[:e - s]
        r.fill(np.nan)
        # With values of 1 every figure written is 0: what is written marks the ends.
        _call(dates, ones[:e - s], r, by_year, True, None)
        if last is not None and _same_period(last, dates[0], by_year):
            ends[-1] = ends[-1][:-1]  # the block's last period goes on in this one
        ends.append(np.flatnonzero(~np.isnan(r)) + s)
        last = dates[-1]
    ends = np.concatenate(ends)
    starts = np.r_[0, ends[:-1] + 1]
    steps = np.r_[starts, m]
    if positions is not None:
        starts, ends = positions[starts], positions[ends]
    # The periods' ends one after the other, after the first row: the library
    # gives each end's figure, the first measured from the first row's value.
    dates = np.ascontiguousarray(np.r_[rows.dates[starts[:1]], rows.dates[ends]])
    closes = np.ascontiguousarray(np.r_[vals[starts[:1]], vals[ends]])
    figures = np.empty(len(dates))
    _call(dates, closes, figures, by_year, False, reference)
    return Periods(starts, ends, figures[1:], steps)


def follows(periods, rows, by_year):
    """Whether each period is one calendar month (or year) right after the
    calendar month (or year) of the period before; never for the first."""
    sy, sm = year_month(rows.dates[periods.starts])
    ey, em = year_month(rows.dates[periods.ends])
    start = sy if by_year else sy * 12 + sm - 1
    end = ey if by_year else ey * 12 + em - 1
    return np.r_[False, end[:-1] == start[1:] - 1] & (start == end), ey, em


def check_gregorian(rows, what="index"):
    """Periods are labelled in pandas' calendar, which is the library's from 15 October 1582 on."""
    early = np.flatnonzero(rows.dates < FIRST_GREGORIAN)
    if early.size:
        raise ValueError("%s[%d] is before 15 October 1582: periods are labelled in the Gregorian calendar, "
                         "which the library follows from then on (ombrisk.change() takes earlier serials)"
                         % (what, early[0]))


def periods(series: pd.Series, *, by: str = "month", reference: Optional[float] = None, skipna: bool = True,
            order: str = "sorted") -> pd.DataFrame:
    """One row per period: the Python form of the ``ombrisk`` program's ``--periods``.

    The periods are those of :func:`series_change`, read the same way: the
    series in date order (``order="given"``: as the rows come) and, with
    ``skipna``, without NaN values. Nothing the length of the series is
    allocated when it is in date order: the memory used grows with the
    number of periods.

    Parameters
    ----------
    series : pandas.Series
        As for :func:`series_change`; dates from 15 October 1582 on.
    by : {"month", "year"}
        The calendar periods.
    reference : float, optional
        When given, the change in value units as a percentage of
        ``reference``.
    skipna : bool
        Leave out rows whose value is NaN (see :func:`series_change`).
    order : {"sorted", "given"}
        "given": runs of consecutive rows in the order given.

    Returns
    -------
    pandas.DataFrame
        Indexed by a PeriodIndex named "period" (months, or years with
        ``by="year"``), the calendar month (or year) of each period's last
        row, with the columns ``date`` (the period's last stamp, as in the
        index), ``value`` (its value), ``change`` (the figure, NaN where
        the divisor is 0 or NaN) and ``follows`` (whether the period is one
        calendar month, or year, right after that of the period before; False
        after a gap in the dates, and for the first period, which is measured
        from its own first value). A period of one month number across a gap
        of whole years (January 2020 straight on to January 2021) is one
        period, labelled by its end. No rows are added for months without
        data.

    Raises
    ------
    TypeError, ValueError
        As for :func:`series_change`; also a date before 15 October 1582.

    Examples
    --------
    >>> s = pd.Series([80.0, 90.0, 100.0], index=pd.to_datetime(["2005-01-03", "2005-01-31", "2005-02-28"]))
    >>> ombrisk.periods(s)["change"].tolist()
    [12.5, 11.11111111111111]
    """
    by_year = _convert.by_year(by)
    ref = _convert.reference(reference)
    skipna = _walk.flag(skipna, "skipna")
    order = _walk.order_of(order)
    rows, vals = _walk.series_parts(series)
    check_gregorian(rows)
    positions = _walk.walk(rows, vals, order, skipna)
    found = find_periods(rows, vals, positions, by_year, ref)
    after, year, month = follows(found, rows, by_year)
    figures = np.where(found.figures == NO_VALUE, np.nan, found.figures)
    # Period ordinals count months (or years) from 1970.
    ordinals = year - 1970 if by_year else (year - 1970) * 12 + month - 1
    dtype = pd.PeriodDtype("Y" if by_year else "M")
    index = pd.PeriodIndex(pd.arrays.PeriodArray(ordinals.astype(np.int64), dtype=dtype), name="period")
    return pd.DataFrame({"date": series.index[found.ends], "value": vals[found.ends], "change": figures,
                         "follows": after}, index=index)
