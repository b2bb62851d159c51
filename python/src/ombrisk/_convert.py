"""Reading the caller's input: dates and values as the library takes them
(contiguous float64 arrays), a Series' index as the rows of a walk, and the
arguments that go with them. Every bad input is refused here, by its name
and position."""
import datetime
import numbers

import numpy as np
import pandas as pd

from . import _fast
from ._calendar import FIRST_GREGORIAN, MAX_COUNT, NS_PER_DAY, SERIAL_END, SERIAL_LOW, UNIT_NS

ORDERS = ("sorted", "given")
STATUS = {1: "is NaT", 2: "is before 15 October 1582 (give such dates as serial numbers, which the library reads "
           "in the Julian calendar)", 3: "is after 28 February 5874774, the library's last day"}


def length(x, what):
    """The length of a one-dimensional argument, without converting it."""
    ndim = x.ndim if hasattr(x, "ndim") else np.ndim(x)
    if ndim != 1:
        raise ValueError("%s must be one-dimensional, not %d-dimensional" % (what, ndim))
    return len(x)


def check_count(n):
    if n > MAX_COUNT:
        raise ValueError("%d entries: the library takes at most 2**31 - 1 in one call" % n)


def by_year(by):
    if by == "month":
        return 0
    if by == "year":
        return 1
    raise ValueError("by must be 'month' or 'year', not %r" % (by,))


def reference(value, finite=True):
    """The reference amount, a real number; with finite, also nonzero and finite,
    as the program has it: 0 would give no figure at all and infinity 0 everywhere.
    change(), the library's own reading, takes any."""
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("reference must be a real number, not %r" % (value,))
    value = float(value)
    if finite and not (np.isfinite(value) and value != 0.0):
        raise ValueError("reference must be a finite nonzero number, not %r: the figures are the change as a "
                         "percentage of it" % value)
    return value


def _wall_clock(x):
    """Time-zone-aware pandas data as its own wall-clock time."""
    if isinstance(x, pd.DatetimeIndex) and x.tz is not None:
        return x.tz_localize(None)
    if isinstance(x, pd.Series) and isinstance(x.dtype, pd.DatetimeTZDtype):
        return x.dt.tz_localize(None)
    return x


def _zone_name(tz):
    """A name that is the same for every stamp of one time zone (pytz gives each
    offset of a zone its own tzinfo)."""
    return getattr(tz, "zone", None) or getattr(tz, "key", None) or str(tz)


def _object_datetimes(items, what):
    """Python and pandas date objects as datetime64, or None if they are not dates.

    Aware stamps count in their own wall-clock time, so they must all be of one
    time zone (or all naive): mixed zones would mix clocks."""
    out = []
    zone = first = None
    for i, e in enumerate(items):
        if e is None or e is pd.NaT:
            out.append(np.datetime64("NaT", "ns"))
            continue
        if isinstance(e, datetime.datetime):
            name = _zone_name(e.tzinfo) if e.tzinfo is not None else None
            if first is None:
                zone, first = name, i
            elif name != zone:
                raise ValueError("%s[%d] (%s) is in time zone %s, %s[%d] in %s: convert them to one zone first"
                                 % (what, i, e, name or "none", what, first, zone or "none"))
        if isinstance(e, pd.Timestamp):
            out.append(np.datetime64((e.tz_localize(None) if e.tz is not None else e).value, "ns"))
        elif isinstance(e, datetime.datetime):
            out.append(np.datetime64(e.replace(tzinfo=None), "us"))
        elif isinstance(e, datetime.date):
            out.append(np.datetime64(e, "D"))
        elif isinstance(e, np.datetime64):
            out.append(e)
        else:
            return None
    return np.array(out) if out else np.array([], dtype="datetime64[ns]")


def unit_ns(unit, count, what="dates"):
    """Nanoseconds in a datetime64 unit that divides a day or is whole days."""
    if unit not in UNIT_NS:
        raise ValueError("%s: datetime64[%s] is not taken (finer than nanoseconds, or no unit); "
                         "convert to datetime64[ns] first" % (what, unit))
    ns = UNIT_NS[unit] * count
    if ns > np.iinfo(np.int64).max or (NS_PER_DAY % ns and ns % NS_PER_DAY):
        raise ValueError("%s: datetime64[%d%s] is neither a whole part of a day nor whole days; convert it first"
                         % (what, count, unit))
    return ns


def datetimes_to_serial(a, what="dates", whole_days=False, where=None):
    """A datetime64 array of any unit as serials, by the rule of to_serial; with
    whole_days, the serial of each instant's calendar day. Also says whether
    the instants ascend. where: the positions of a's entries in what (an
    array), for the message about a bad one."""
    if not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    unit, count = np.datetime_data(a.dtype)
    if unit in ("Y", "M"):
        # Not a fixed length: let NumPy's calendar make days of them, once it
        # is sure that no day count can overflow.
        raw = a.view(np.int64)
        real = raw[raw != np.iinfo(np.int64).min]
        limit = 6_000_000 * (12 if unit == "M" else 1)
        if real.size and int(np.abs(real).max()) * count > limit:
            raise ValueError("%s: datetime64[%d%s] values beyond year 5874774" % (what, count, unit))
        a = a.astype("datetime64[D]")
        unit, count = "D", 1
    ns = unit_ns(unit, count, what)
    out = np.empty(len(a), dtype=np.float64)
    status, index, ascending = _fast.datetime_to_serial(a.view(np.int64), out, ns, whole_days)
    if status:
        raise ValueError("%s[%d] (%s) %s" % (what, index if where is None else where[index], a[index], STATUS[status]))
    return out, ascending


def library_dates(dates, what="dates"):
    """The dates array the library takes: serials as they are (the library's own
    rule breaks them down), datetimes as the serial of their calendar day, so
    that only the day decides the period. From serials, datetime64, a
    DatetimeIndex or PeriodIndex, or a Series or sequence of datetimes."""
    return _dates(dates, what, True)


def _dates(dates, what, whole_days):
    """Serials of serials or datetimes."""
    dates = _wall_clock(dates)
    if isinstance(dates, (pd.PeriodIndex, pd.Series)) and isinstance(dates.dtype, pd.PeriodDtype):
        dates = _period_starts(dates)
    if isinstance(dates, (pd.Series, pd.Index)):
        if pd.api.types.is_datetime64_dtype(dates.dtype):
            return datetimes_to_serial(dates.to_numpy(), what, whole_days)[0]
        dates = dates.to_numpy()
    a = np.asarray(dates)
    if a.dtype.kind == "M":
        return datetimes_to_serial(a, what, whole_days)[0]
    if a.dtype.kind in "iuf":
        return np.ascontiguousarray(a, dtype=np.float64)
    if a.dtype.kind == "O":
        converted = _object_datetimes(a, what)
        if converted is not None:
            return datetimes_to_serial(converted, what, whole_days)[0]
        if all(_is_real(e) for e in a):
            return np.ascontiguousarray(a, dtype=np.float64)
    raise TypeError("%s must be serial numbers or datetimes, not %s" % (what, _describe(a)))


def _period_starts(periods):
    """A period counts as the instant it starts, as PeriodIndex.to_timestamp() has it."""
    if isinstance(periods, pd.Series):
        return periods.dt.to_timestamp(how="start")
    return periods.to_timestamp(how="start")


def serials(dates, what="dates"):
    """Serial day numbers of instants by the rule of to_serial, or serials as they are."""
    return _dates(dates, what, False)


def values(x, what="values"):
    """Values as contiguous float64, from any real dtype or stride; copied only if they must be."""
    if isinstance(x, (pd.Series, pd.Index)):
        if x.dtype == object or pd.api.types.is_string_dtype(x.dtype):
            raise TypeError("%s must be real numbers, not %s dtype: convert it first, e.g. pd.to_numeric(%s) (its "
                            "errors='coerce' turns what is not a number into NaN)" % (what, x.dtype, what))
        if pd.api.types.is_bool_dtype(x.dtype) or not pd.api.types.is_numeric_dtype(x.dtype) \
                or pd.api.types.is_complex_dtype(x.dtype):
            raise TypeError("%s must be real numbers, not %s" % (what, x.dtype))
        if x.dtype == np.float64:
            return np.ascontiguousarray(x.to_numpy())  # no copy when it is contiguous
        return np.ascontiguousarray(x.to_numpy(dtype=np.float64, na_value=np.nan))
    a = np.asarray(x)
    if a.dtype.kind in "iuf":
        return np.ascontiguousarray(a, dtype=np.float64)
    if a.dtype.kind == "O" and all(_is_real(e) for e in a):
        return np.ascontiguousarray(a, dtype=np.float64)
    raise TypeError("%s must be real numbers, not %s" % (what, _describe(a)))


def _is_real(e):
    return isinstance(e, numbers.Real) and not isinstance(e, (bool, np.bool_))


def _describe(a):
    if a.dtype.kind == "O":
        kinds = sorted({type(e).__name__ for e in a if not _is_real(e)})
        return "objects of type " + ", ".join(kinds)
    return "dtype " + str(a.dtype)


def flag(value, name):
    """A bool argument: True or False (NumPy's too), nothing that only looks like one."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError("%s must be True or False, not %r" % (name, value))
    return bool(value)


def order_of(order):
    """order, one of ORDERS."""
    if order not in ORDERS:
        raise ValueError("order must be 'sorted' or 'given', not %r" % (order,))
    return order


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
        return datetimes_to_serial(np.ascontiguousarray(part), self.what, True, where=rows)[0]

    def stamp_words(self):
        """For a walk that makes the dates on the way: the instants as contiguous
        int64 and the nanoseconds in their unit; (None, 1) when the dates are made."""
        if self.full is not None:
            return None, 1
        stamps = np.ascontiguousarray(self.stamps)
        unit, count = np.datetime_data(stamps.dtype)
        return stamps.view(np.int64), unit_ns(unit, count, self.what)

    def fault(self, status, row):
        """The error for a stamp the walk could not convert."""
        return ValueError("%s[%d] (%s) %s" % (self.what, row, self.stamps[row], STATUS[status]))


def index_rows(index, what="index"):
    """Rows of a DatetimeIndex, PeriodIndex, an index of dates or datetimes, or of
    serial numbers. Bad entries raise with their position."""
    if isinstance(index, pd.DatetimeIndex):
        if index.tz is None:
            return Rows(what, stamps=index.to_numpy())
        # The period is that of the wall-clock day; the order is the instants'.
        dates = datetimes_to_serial(index.tz_localize(None).to_numpy(), what, True)[0]
        return Rows(what, dates, sort_key=index.asi8, ascending=index.is_monotonic_increasing)
    if isinstance(index, pd.PeriodIndex):
        dates = datetimes_to_serial(index.to_timestamp(how="start").to_numpy(), what, True)[0]
        return Rows(what, dates, sort_key=index.asi8, ascending=index.is_monotonic_increasing)
    if isinstance(index, pd.RangeIndex) or pd.api.types.is_bool_dtype(index.dtype):
        raise TypeError("the series needs a DatetimeIndex, a PeriodIndex, an index of dates or of serial "
                        "numbers, not %s (set the dates as the index first)" % type(index).__name__)
    strings = len(index) > 0 and (isinstance(index.dtype, pd.StringDtype)
                                  or (index.dtype == object and isinstance(index[0], str)))
    if pd.api.types.is_numeric_dtype(index.dtype) and not pd.api.types.is_complex_dtype(index.dtype):
        dates = np.ascontiguousarray(index.to_numpy(), dtype=np.float64)
        outside = np.flatnonzero(~((dates >= SERIAL_LOW) & (dates < SERIAL_END)))  # NaN is outside
        if outside.size:
            bad = int(outside[0])
            raise ValueError("%s[%d] (%r) %s" % (what, bad, index[bad], _serial_fault(dates[bad])))
        return Rows(what, dates, ascending=not bool((dates[1:] < dates[:-1]).any()))
    if index.dtype == object and len(index) and not strings:
        stamps = _object_datetimes(index.to_numpy(), what)
        if stamps is not None:
            dates, ascending = datetimes_to_serial(stamps, what, True)
            return Rows(what, dates, sort_key=stamps.view(np.int64), ascending=ascending)
    if strings:
        raise TypeError("%s holds strings (%r, ...), not dates: parse them first, e.g. with pd.to_datetime"
                        % (what, index[0]))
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
    """The rows and values of a Series."""
    if isinstance(series, pd.DataFrame):
        raise TypeError("%s must be a pandas Series, not a DataFrame: for each column of a frame, "
                        "frame.apply(ombrisk.series_change); for instruments in long form (a column of "
                        "instruments, one of dates and one of values), ombrisk.panel_change(frame)" % what)
    if not isinstance(series, pd.Series):
        raise TypeError("%s must be a pandas Series, not %s" % (what, type(series).__name__))
    check_count(len(series))
    return index_rows(series.index, "index"), values(series, what)




def check_gregorian(rows, what="index"):
    """Periods are labelled in pandas' calendar, which is the library's from 15 October 1582 on
    (stamps before it are refused as they are converted)."""
    if rows.full is None:
        return
    early = np.flatnonzero(rows.full < FIRST_GREGORIAN)
    if early.size:
        raise ValueError("%s[%d] is before 15 October 1582: periods are labelled in the Gregorian calendar, "
                         "which the library follows from then on (ombrisk.change() takes earlier serials)"
                         % (what, early[0]))
