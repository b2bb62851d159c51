"""change, series_change and to_serial: the library's two functions on NumPy and pandas data."""
import datetime

import numpy as np
import pandas as pd

from . import _convert, _fast
from ._library import library

NO_VALUE = 3.4e38


def _call(serials, vals, results, by_year, end_only, reference):
    n = len(serials)
    if n == 0:
        return
    lib = library()
    if reference is None:
        lib.Ombrisk(serials.ctypes.data, vals.ctypes.data, results.ctypes.data, n, by_year, int(end_only))
    else:
        lib.Ombrisk2(serials.ctypes.data, vals.ctypes.data, results.ctypes.data, n, by_year, int(end_only),
                     reference)


def _target(out, n, end_only, inputs):
    """The array the library writes: out itself when it can take it directly."""
    if out is None:
        return np.full(n, np.nan) if end_only else np.empty(n)
    if not isinstance(out, np.ndarray) or out.dtype != np.float64:
        raise TypeError("out must be a float64 NumPy array")
    if out.ndim != 1 or len(out) != n:
        raise ValueError("out must be one-dimensional with %d entries, not of shape %s" % (n, out.shape))
    if not out.flags.writeable:
        raise ValueError("out is read-only")
    direct = out.flags.c_contiguous and out.flags.aligned and out.dtype.isnative \
        and not any(np.may_share_memory(out, a) for a in inputs)
    # A copy keeps what the caller left in out, which end_only does not write.
    return out if direct else np.array(out, dtype=np.float64, order="C")


def change(dates, values, *, by="month", end_only=False, reference=None, out=None):
    """The change of every calendar month (or year) of a dated series, in percent.

    dates: serial day numbers, datetime64 values, a DatetimeIndex or a Series
    of datetimes; values: real numbers of the same length. Each period's
    figure goes to every entry of the period, or with end_only to its last
    entry only (the others are NaN, or keep what out held). With reference,
    the change in value units as a percentage of reference (Ombrisk2);
    otherwise relative to the previous period's last value (Ombrisk). A
    period without a figure gets NO_VALUE. Returns a float64 array, or out.
    """
    by_year = _convert.by_year(by)
    n = _convert.length(dates, "dates")
    m = _convert.length(values, "values")
    if n != m:
        raise ValueError("dates has %d entries and values %d" % (n, m))
    _convert.check_count(n)
    ref = _convert.reference(reference)
    serials = _convert.serials(dates)
    vals = _convert.values(values)
    results = _target(out, n, end_only, (serials, vals))
    _call(serials, vals, results, by_year, bool(end_only), ref)
    if out is not None and results is not out:
        out[...] = results
        return out
    return results


def _index_serials(series):
    if not isinstance(series, pd.Series):
        raise TypeError("expected a pandas Series, not %s" % type(series).__name__)
    _convert.check_count(len(series))
    index = series.index
    if isinstance(index, pd.RangeIndex) or not (isinstance(index, pd.DatetimeIndex)
                                                 or pd.api.types.is_numeric_dtype(index.dtype)):
        raise ValueError("the series needs a DatetimeIndex or an index of serial dates, not %s"
                         % type(index).__name__)
    return _convert.serials(index, "index")


def series_change(series, *, by="month", end_only=False, reference=None):
    """change() of a Series with a DatetimeIndex (or serial index), as a Series on the
    same index; NaN where there is no figure, and with end_only everywhere else."""
    by_year = _convert.by_year(by)
    ref = _convert.reference(reference)
    serials = _index_serials(series)
    vals = _convert.values(series, "series")
    results = np.full(len(vals), np.nan) if end_only else np.empty(len(vals))
    _call(serials, vals, results, by_year, bool(end_only), ref)
    _fast.no_value_to_nan(results)
    return pd.Series(results, index=series.index, name=series.name, copy=False)


def to_serial(datetimes):
    """Instants as serial day numbers: whole days since 30 December 1899, plus the
    nanoseconds into the day over 86,400,000,000,000 (the quotient rounded once,
    then the sum). Time-zone-aware input counts in its own wall-clock time.

    A scalar gives a float; anything else a float64 array."""
    if isinstance(datetimes, (datetime.date, np.datetime64)):
        return float(to_serial([datetimes])[0])
    a = datetimes
    if not isinstance(a, (pd.Series, pd.Index)):
        a = np.asarray(a)
        if a.dtype.kind in "iufb":
            raise TypeError("to_serial takes datetimes, not %s" % a.dtype)
    elif not (pd.api.types.is_datetime64_any_dtype(a.dtype) or a.dtype == object):
        raise TypeError("to_serial takes datetimes, not %s" % a.dtype)
    _convert.length(a, "datetimes")
    return _convert.serials(a, "datetimes")
