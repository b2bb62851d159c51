"""The rows of a Series as the library walks them: in date order, and without the
rows whose value is NaN, as resample().last() reads a series; and the periods
that the library finds in that walk."""
from typing import NamedTuple, Optional

import numpy as np
import pandas as pd

from . import _convert, _fast
from ._library import call, ombrisk_address

NO_VALUE = 3.4e38  # the library's no-value figure (the tests hold it to the library's bits)

# Numbers in an index are serials from the library's first day (1 January
# 4713 BC, Julian) up to the end of 31 December 9999; a larger one is far
# more likely a date written as YYYYMMDD than a serial.
SERIAL_LOW = -2415019.0
SERIAL_END = 2958466.0
ORDERS = ("sorted", "given")

_UNSORTED = 4  # period_ends met a date before the one walked before it


class Rows:
    """A Series' index as the library reads it, in the caller's row order: the
    dates it takes (a serial, or the serial of a stamp's calendar day), what
    puts the rows in date order, and whether they are in it already (None:
    not known until the dates are made).

    The dates of a tz-naive DatetimeIndex are made from its instants on the
    way, a block at a time, so that nothing the length of the series is
    allocated for them; other indexes are converted at once."""

    def __init__(self, what, dates=None, stamps=None, sort_key=None, ascending=None):
        self.what = what
        self.stamps = stamps          # datetime64 instants to make dates of, or None
        self.full = dates             # the dates of every row, or None
        self.sort_key = sort_key if sort_key is not None else (stamps.view(np.int64) if stamps is not None
                                                               else dates)
        self.ascending = ascending
        self.n = len(dates) if dates is not None else len(stamps)
        self._date_order = None

    def date_order(self):
        """Positions of the rows in date order (a stable sort), worked out once
        for every walk of these rows (table() walks them by month and by year)."""
        if self._date_order is None:
            self._date_order = np.argsort(self.sort_key, kind="stable")
        return self._date_order

    def dates(self, rows=None):
        """The library's dates of the rows at an array of positions (all when
        None), contiguous."""
        if self.full is not None:
            part = self.full if rows is None else self.full[rows]
            return np.ascontiguousarray(part)
        part = self.stamps if rows is None else self.stamps[rows]
        return _convert.datetimes_to_serial(np.ascontiguousarray(part), self.what, True, where=rows)[0]


def flag(value, name):
    """A bool argument: True or False (NumPy's too), nothing that only looks like one."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError("%s must be True or False, not %r" % (name, value))
    return bool(value)


def order_of(order):
    if order not in ORDERS:
        raise ValueError("order must be 'sorted' or 'given', not %r" % (order,))
    return order


def index_rows(index, what="index"):
    """Rows of a DatetimeIndex, PeriodIndex, an index of dates or datetimes, or of
    serial numbers. Bad entries raise with their position."""
    if isinstance(index, pd.DatetimeIndex):
        if index.tz is None:
            return Rows(what, stamps=index.to_numpy())
        # The period is that of the wall-clock day; the order is the instants'.
        dates = _convert.datetimes_to_serial(index.tz_localize(None).to_numpy(), what, True)[0]
        return Rows(what, dates, sort_key=index.asi8, ascending=index.is_monotonic_increasing)
    if isinstance(index, pd.PeriodIndex):
        dates = _convert.datetimes_to_serial(index.to_timestamp(how="start").to_numpy(), what, True)[0]
        return Rows(what, dates, sort_key=index.asi8, ascending=index.is_monotonic_increasing)
    if isinstance(index, pd.RangeIndex) or pd.api.types.is_bool_dtype(index.dtype):
        raise TypeError("the series needs a DatetimeIndex, a PeriodIndex, an index of dates or of serial "
                        "numbers, not %s (set the dates as the index first)" % type(index).__name__)
    if pd.api.types.is_numeric_dtype(index.dtype) and not pd.api.types.is_complex_dtype(index.dtype):
        dates = np.ascontiguousarray(index.to_numpy(), dtype=np.float64)
        bad, ascending = _fast.check_serials(dates, SERIAL_LOW, SERIAL_END)
        if bad >= 0:
            raise ValueError("%s[%d] (%r) %s" % (what, bad, index[bad], _serial_fault(dates[bad])))
        return Rows(what, dates, ascending=ascending)
    if index.dtype == object and len(index):
        stamps = _convert._object_datetimes(index.to_numpy(), what)
        if stamps is not None:
            dates, ascending = _convert.datetimes_to_serial(stamps, what, True)
            return Rows(what, dates, sort_key=stamps.view(np.int64), ascending=ascending)
    raise TypeError("the series needs a DatetimeIndex, a PeriodIndex, an index of dates or of serial numbers, "
                    "not %s of dtype %s%s" % (type(index).__name__, index.dtype,
                                             " with no entries" if len(index) == 0 else ""))


def _serial_fault(x):
    if np.isnan(x):
        return "is NaN, not a serial date"
    if np.isinf(x):
        return "is infinite, not a serial date"
    if x >= SERIAL_END:
        return ("is beyond 31 December 9999 (serial 2958465): if the numbers are dates written as YYYYMMDD, parse "
                "them first, e.g. pd.to_datetime(index.astype(str), format='%Y%m%d'); serials up to the "
                "library's range go to ombrisk.change()")
    return "is before 1 January 4713 BC (serial -2415019), the library's first day"


def series_parts(series, what="series"):
    if not isinstance(series, pd.Series):
        raise TypeError("%s must be a pandas Series, not %s" % (what, type(series).__name__))
    _convert.check_count(len(series))
    return index_rows(series.index, "index"), _convert.values(series, what)


class Periods(NamedTuple):
    """The library's periods of a walk of rows: the caller's rows where each
    starts and ends, and its figure (NO_VALUE kept)."""
    starts: np.ndarray
    ends: np.ndarray
    figures: np.ndarray
    positions: Optional[np.ndarray]  # the walk, when not every row as given
    steps: Optional[np.ndarray]      # with positions: where each period starts in it, and the walk's length
    left_out: bool                   # rows as given, some left out (NaN values)

    def rows_of(self, k, vals):
        """The caller's rows of period k."""
        if self.positions is not None:
            return self.positions[self.steps[k]:self.steps[k + 1]]
        rows = np.arange(self.starts[k], self.ends[k] + 1)
        return rows[~np.isnan(vals[rows])] if self.left_out else rows


class _Unsorted(Exception):
    """Met rows out of date order in a walk that assumed them in order."""


def find_periods(rows, vals, by_year, reference, skipna, order):
    """The periods of the rows read in date order (as given with order='given')
    and, with skipna, without NaN values; each one's figure by the library."""
    if order == "given" or rows.ascending is not False:
        try:
            return _find(rows, vals, None, by_year, reference, skipna, order == "sorted" and rows.ascending is None)
        except _Unsorted:
            rows.ascending = False  # a later walk of these rows sorts at once
    positions = rows.date_order()
    if skipna and _fast.scan_values(vals)[0]:
        positions = positions[~np.isnan(vals[positions])]
    return _find(rows, vals, positions, by_year, reference, False, False)


def _find(rows, vals, positions, by_year, reference, skipna, check_order):
    """The walk: the rows as given (positions None), leaving out NaN values with
    skipna and raising _Unsorted with check_order when the dates go back; or
    the rows at positions. The extension hands the library the walk's dates a
    block at a time to find the period ends; the library then works out the
    figures from each period's end and the first value."""
    m = rows.n if positions is None else len(positions)
    stamps, unit_ns = None, 1
    if rows.full is None:
        stamps = np.ascontiguousarray(rows.stamps)
        unit, count = np.datetime_data(stamps.dtype)
        unit_ns = _convert.unit_ns(unit, count)
        stamps = stamps.view(np.int64)
    status, row, starts, ends, left_out = _fast.period_ends(
        ombrisk_address(), by_year, rows.full, stamps, unit_ns, vals if skipna else None, positions, check_order)
    if status == _UNSORTED:
        raise _Unsorted()
    if status:
        raise ValueError("%s[%d] (%s) %s" % (rows.what, row, rows.stamps[row], _convert.STATUS[status]))
    starts = np.frombuffer(starts, dtype=np.int64)
    ends = np.frombuffer(ends, dtype=np.int64)
    steps = None
    if positions is not None:
        steps = np.r_[starts, m]
        starts, ends = positions[starts], positions[ends]
    if len(ends) == 0:
        return Periods(starts, ends, np.empty(0), positions, steps, left_out)
    # The periods' ends one after the other, after the first row: the library
    # gives each end's figure, the first measured from the first row's value.
    first_and_ends = np.r_[starts[:1], ends]
    closes = np.ascontiguousarray(vals[first_and_ends])
    figures = np.empty(len(closes))
    call(rows.dates(first_and_ends), closes, figures, by_year, False, reference)
    return Periods(starts, ends, figures[1:], positions, steps, left_out)


def nan_for_no_value(figures):
    """The library's figures with NaN for its no-value figure."""
    return np.where(figures == NO_VALUE, np.nan, figures)


def figures_on_rows(periods, vals, n, end_only):
    """Each period's figure on its rows (on its last row only with end_only), NaN
    for no figure and for rows outside the walk, in the caller's order."""
    figures = nan_for_no_value(periods.figures)
    if end_only:
        results = np.full(n, np.nan)
        results[periods.ends] = figures
        return results
    if periods.positions is not None:
        walked = np.repeat(figures, np.diff(periods.steps))
        results = np.full(n, np.nan) if len(walked) < n else np.empty(n)
        results[periods.positions] = walked
        return results
    # Rows as given: a period's rows run from its start up to the next start;
    # rows before the first and after the last period, and NaN values (left
    # out of the walk), get NaN.
    results = np.empty(n)
    if len(figures) == 0:
        results.fill(np.nan)
        return results
    first, last = int(periods.starts[0]), int(periods.ends[-1])
    results[:first] = np.nan
    results[last + 1:] = np.nan
    _fast.fill_runs(results, np.r_[periods.starts, last + 1], figures)
    if periods.left_out:
        results[np.isnan(vals)] = np.nan
    return results
