"""The rows of a Series as the library walks them: in date order, and without the
rows whose value is NaN, as resample().last() reads a series."""
from typing import NamedTuple

import numpy as np
import pandas as pd

from . import _convert, _fast

# Numbers in an index are serials from the library's first day (1 January
# 4713 BC, Julian) up to the end of 31 December 9999; a larger one is far
# more likely a date written as YYYYMMDD than a serial.
SERIAL_LOW = -2415019.0
SERIAL_END = 2958466.0
ORDERS = ("sorted", "given")


class Rows(NamedTuple):
    """A Series' index as the library reads it, in the caller's row order."""
    dates: np.ndarray                  # the library's dates: serials, or the serial of each stamp's day
    sort_key: np.ndarray               # what puts the rows in date order: instants (UTC) or serials
    ascending: bool                    # whether the rows already are in date order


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
            dates, ascending = _convert.datetimes_to_serial(index.to_numpy(), what, whole_days=True)
            return Rows(dates, index.asi8, ascending)
        # The period is that of the wall-clock day; the order is the instants'.
        dates, _ = _convert.datetimes_to_serial(index.tz_localize(None).to_numpy(), what, whole_days=True)
        return Rows(dates, index.asi8, index.is_monotonic_increasing)
    if isinstance(index, pd.PeriodIndex):
        dates, _ = _convert.datetimes_to_serial(index.to_timestamp(how="start").to_numpy(), what, whole_days=True)
        return Rows(dates, index.asi8, index.is_monotonic_increasing)
    if isinstance(index, pd.RangeIndex) or pd.api.types.is_bool_dtype(index.dtype):
        raise TypeError("the series needs a DatetimeIndex, a PeriodIndex, an index of dates or of serial "
                        "numbers, not %s (set the dates as the index first)" % type(index).__name__)
    if pd.api.types.is_numeric_dtype(index.dtype) and not pd.api.types.is_complex_dtype(index.dtype):
        dates = np.ascontiguousarray(index.to_numpy(), dtype=np.float64)
        bad, ascending = _fast.check_serials(dates, SERIAL_LOW, SERIAL_END)
        if bad >= 0:
            raise ValueError("%s[%d] (%r) %s" % (what, bad, index[bad], _serial_fault(dates[bad])))
        return Rows(dates, dates, ascending)
    if index.dtype == object and len(index):
        stamps = _convert._object_datetimes(index.to_numpy(), what)
        if stamps is not None:
            dates, ascending = _convert.datetimes_to_serial(stamps, what, whole_days=True)
            return Rows(dates, stamps.view(np.int64), ascending)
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


def walk(rows, vals, order, skipna):
    """The positions of the rows the library walks, in walk order, or None when it
    walks every row as given: sorted by date (stably, so rows of one stamp keep
    their order) unless the order is 'given' or they ascend already, and without
    NaN values when skipna."""
    positions = None
    if order == "sorted" and not rows.ascending:
        positions = np.argsort(rows.sort_key, kind="stable")
    if skipna and _fast.count_nan(vals):
        if positions is None:
            positions = np.flatnonzero(~np.isnan(vals))
        else:
            positions = positions[~np.isnan(vals[positions])]
    return positions


def walked(array, positions):
    """array in walk order."""
    return array if positions is None else np.ascontiguousarray(array[positions])


def series_parts(series, what="series"):
    if not isinstance(series, pd.Series):
        raise TypeError("%s must be a pandas Series, not %s" % (what, type(series).__name__))
    _convert.check_count(len(series))
    rows = index_rows(series.index, "%s.index" % what if what != "series" else "index")
    vals = _convert.values(series, what)
    return rows, vals

