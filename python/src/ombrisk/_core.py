"""change, series_change and to_serial: the library's two functions on NumPy and pandas data."""
import datetime
from typing import Any, Literal, Optional, Sequence, Union, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

from . import _convert, _results, _walk
from ._calendar import NO_VALUE
from ._library import call as _call

Period = Literal["month", "year"]
Order = Literal["sorted", "given"]
# What to_serial takes one of: a date, a datetime (a pandas Timestamp is one) or a datetime64.
DateLike = Union[datetime.date, np.datetime64]


def _target(out, n, end_only, inputs):
    """The array the library writes: out itself when it can take it directly."""
    if out is None:
        return np.full(n, np.nan) if end_only else np.empty(n)
    if not isinstance(out, np.ndarray) or out.dtype.kind != "f" or out.dtype.itemsize != 8:
        raise TypeError("out must be a float64 NumPy array, not %s" % (
            "of dtype %s" % out.dtype if isinstance(out, np.ndarray) else type(out).__name__))
    if not out.dtype.isnative:
        raise ValueError("out is float64 in the byte order other than this machine's: the library writes "
                         "native byte order; pass an array of dtype float64 (byte order '=')")
    if out.ndim != 1 or len(out) != n:
        raise ValueError("out must be one-dimensional with %d entries, not of shape %s" % (n, out.shape))
    if not out.flags.writeable:
        raise ValueError("out is read-only")
    direct = out.flags.c_contiguous and out.flags.aligned and not any(np.may_share_memory(out, a) for a in inputs)
    # A copy keeps what the caller left in out, which end_only does not write.
    return out if direct else np.array(out, dtype=np.float64, order="C")


def change(dates: Any, values: Any, *, by: Period = "month", end_only: bool = False,
           reference: Optional[float] = None, out: Optional[npt.NDArray[np.float64]] = None
           ) -> npt.NDArray[np.float64]:
    """The change of every calendar month (or year) of a dated series, in percent.

    The library's own reading: a period is a run of consecutive entries in
    the same month (or year), in the order given; nothing is sorted and NaN
    values are not skipped. For the figures of the series in date order, with
    NaN values left out, as pandas' ``resample`` reads it, use
    :func:`series_change`.

    Parameters
    ----------
    dates : array_like
        Serial day numbers (day 0 is 30 December 1899; the library's own rule
        breaks them down, so that a serial within about 20 microseconds of
        midnight counts as the next day), or datetimes: ``datetime64`` of any
        unit, a DatetimeIndex, a PeriodIndex (each period counts as its
        start), a Series of datetimes, or Python dates and datetimes. A
        datetime's period is that of its calendar day, whatever its time of
        day; time-zone-aware datetimes count in their own wall-clock time.
    values : array_like
        Real numbers, as many as ``dates``, of any dtype or stride.
    by : {"month", "year"}
        The calendar periods.
    end_only : bool
        Write each period's figure to its last entry only; the others are
        NaN, or keep what ``out`` held.
    reference : float, optional
        When given, the change in value units as a percentage of
        ``reference`` (the library's ``Ombrisk2``); otherwise the change
        relative to the previous period's last value (``Ombrisk``). Any
        real number, as the library takes it: 0 gives :data:`NO_VALUE`.
    out : numpy.ndarray, optional
        A float64 array of native byte order and the same length, written in
        place and returned.

    Returns
    -------
    numpy.ndarray
        float64, one figure per entry. A period without a figure (its
        divisor is 0 or NaN) gets :data:`NO_VALUE`, 3.4e38. The first period
        is measured from its own first value.

    Raises
    ------
    ValueError
        Lengths that differ, more than one dimension, more than 2**31 - 1
        entries, ``by`` other than "month" or "year", a NaT, a datetime before
        15 October 1582 (give those as serials: the library reads them in the
        Julian calendar) or after 28 February 5874774, time zones that
        differ among datetime objects, ``out`` of the wrong shape or byte
        order. The message names the argument and the position.
    TypeError
        Values that are not real numbers, ``end_only`` that is not a bool,
        ``out`` that is not a float64 array.

    Examples
    --------
    >>> ombrisk.change([38383.0, 38411.0, 38412.0], [80.0, 100.0, 150.0])
    array([ 0., 25., 50.])
    """
    by_year = _convert.by_year(by)
    end_only = _convert.flag(end_only, "end_only")
    n = _convert.length(dates, "dates")
    m = _convert.length(values, "values")
    if n != m:
        raise ValueError("dates has %d entries and values %d" % (n, m))
    _convert.check_count(n)
    ref = _convert.reference(reference, finite=False)
    lib_dates = _convert.library_dates(dates)
    vals = _convert.values(values)
    results = _target(out, n, end_only, (lib_dates, vals))
    _call(lib_dates, vals, results, by_year, end_only, ref)
    if out is not None and results is not out:
        out[...] = results
        return out
    return results


def series_change(series: pd.Series, *, by: Period = "month", end_only: bool = False,
                  reference: Optional[float] = None, skipna: bool = True, order: Order = "sorted"
                  ) -> pd.Series:
    """The change of every calendar month (or year) of a Series, on its own rows.

    The figures are those of the series in date order, as ``resample`` reads
    it, whatever order the rows come in: the rows are sorted by date (a
    stable sort, so rows of one stamp keep their order; nothing is sorted
    when they ascend already), and each figure goes back onto its own row.
    A period's figure compares its last value with the last value of the
    period before; the first period is measured from its own first value.

    Parameters
    ----------
    series : pandas.Series
        Real values on a DatetimeIndex (tz-naive or aware: a stamp counts in
        its own wall-clock time), a PeriodIndex (each period counts as its
        start), an index of ``datetime.date`` or ``datetime.datetime``
        objects, or an index of serial day numbers up to 31 December 9999.
        A stamp's period is that of its calendar day: 23:59:59.999999999 on
        31 January is January. A serial is broken down by the library's rule
        (within about 20 microseconds of midnight counts as the next day).
    by : {"month", "year"}
        The calendar periods.
    end_only : bool
        Put each period's figure on its last row only (its last row with a
        valid value, with ``skipna``); NaN elsewhere.
    reference : float, optional
        When given, the change in value units as a percentage of
        ``reference`` (finite and nonzero); otherwise relative to the
        previous period's last value.
    skipna : bool
        Leave out rows whose value is NaN, as ``resample().last()`` does: a
        period's figure comes from its last valid value against the last
        valid value before it, a period without a valid value has no figure
        and is passed over as a base, like a month without rows, and rows
        whose value is NaN get NaN. False: the library's reading, where a NaN
        at a period's end gives that period NaN and the next no figure.
    order : {"sorted", "given"}
        "given": the library's reading, a period being a run of consecutive
        rows in the same month (or year) in the order given.

    Returns
    -------
    pandas.Series
        float64 on the same index and with the same name; NaN where there is
        no figure (a divisor of 0 or NaN), and with ``end_only`` on every row
        but a period's last.

    Raises
    ------
    TypeError
        Not a Series (a DataFrame: ``frame.apply(ombrisk.series_change)``,
        or :func:`panel_change` for long form), an index of another kind (a
        RangeIndex: set the dates as the index first; strings: parse them),
        values that are not real numbers (object dtype: ``pd.to_numeric``
        first), ``end_only`` or ``skipna`` that is not a bool.
    ValueError
        A NaT, NaN or infinite serial, a number beyond 31 December 9999
        (such as 20200131: parse YYYYMMDD dates first), a datetime before
        15 October 1582, datetimes of different time zones, ``by`` or
        ``order`` of another value, a ``reference`` of 0 or not finite. The
        message names the position.

    Warns
    -----
    PeriodSpansYearsWarning
        A month period whose rows lie in more than one year (one month
        number with whole years between its rows and no other month's rows
        between them): its figure is kept, and spans those years.

    Examples
    --------
    >>> s = pd.Series([80.0, 100.0, 150.0], index=pd.to_datetime(["2005-01-31", "2005-02-28", "2005-03-01"]))
    >>> ombrisk.series_change(s).tolist()
    [0.0, 25.0, 50.0]
    """
    by_year = _convert.by_year(by)
    ref = _convert.reference(reference)
    end_only = _convert.flag(end_only, "end_only")
    skipna = _convert.flag(skipna, "skipna")
    order = _convert.order_of(order)
    rows, vals = _convert.series_parts(series)
    periods = _walk.find_periods(rows, vals, by_year, ref, skipna, order)
    results = _results.figures_on_rows(periods, vals, len(vals), end_only)
    return pd.Series(results, index=series.index, name=series.name, copy=False)


@overload
def to_serial(datetimes: DateLike) -> float: ...


@overload
def to_serial(datetimes: Union[Sequence[Any], npt.NDArray[Any]]) -> npt.NDArray[np.float64]: ...


def to_serial(datetimes: Any) -> Union[float, npt.NDArray[np.float64]]:  # also a DatetimeIndex or Series
    """Instants as serial day numbers.

    Whole days since 30 December 1899, plus the nanoseconds into the day
    divided by 86,400,000,000,000 (the quotient rounded once, then the sum),
    the rule of the ``ombrisk`` program. Time-zone-aware input counts in its
    own wall-clock time. A serial keeps the time of day, and the library's
    rule counts one within about 20 microseconds of midnight as the next day;
    the package's own functions hand the library the serial of a stamp's
    calendar day instead.

    Parameters
    ----------
    datetimes : datetime-like or array_like
        A ``datetime.date``, ``datetime.datetime``, ``numpy.datetime64``, or
        an array, DatetimeIndex, PeriodIndex (each period's start) or Series
        of them. ``datetime64`` in seconds or days reaches beyond 2262.

    Returns
    -------
    float or numpy.ndarray
        A float for a scalar, otherwise a float64 array.

    Raises
    ------
    TypeError
        Numbers, or anything else that is not datetimes.
    ValueError
        A NaT, an instant before 15 October 1582 or after 28 February
        5874774, datetimes of different time zones; the message names the
        position.

    Examples
    --------
    >>> ombrisk.to_serial(datetime.datetime(2005, 1, 1, 18))
    38353.75
    """
    if isinstance(datetimes, (datetime.date, np.datetime64)):
        return float(_convert.serials(np.array([datetimes]), "datetimes")[0])
    a = datetimes
    if not isinstance(a, (pd.Series, pd.Index)):
        a = np.asarray(a)
        if a.dtype.kind in "iufb":
            raise TypeError("to_serial takes datetimes, not %s" % a.dtype)
    elif not (pd.api.types.is_datetime64_any_dtype(a.dtype) or isinstance(a.dtype, pd.PeriodDtype)
              or a.dtype == object):
        raise TypeError("to_serial takes datetimes, not %s" % a.dtype)
    _convert.length(a, "datetimes")
    return _convert.serials(a, "datetimes")
