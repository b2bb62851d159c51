"""Dates and values as the library takes them: contiguous float64 arrays."""
import datetime
import numbers

import numpy as np
import pandas as pd

from . import _fast

NS_PER_DAY = 86_400_000_000_000
MAX_COUNT = 2**31 - 1  # the library's count is a 32-bit signed integer

_UNIT_NS = {"W": 7 * NS_PER_DAY, "D": NS_PER_DAY, "h": 3_600_000_000_000, "m": 60_000_000_000,
            "s": 1_000_000_000, "ms": 1_000_000, "us": 1_000, "ns": 1}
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


def reference(value):
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("reference must be a real number, not %r" % (value,))
    return float(value)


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
    if unit not in _UNIT_NS:
        raise ValueError("%s: datetime64[%s] is not taken (finer than nanoseconds, or no unit); "
                         "convert to datetime64[ns] first" % (what, unit))
    ns = _UNIT_NS[unit] * count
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
