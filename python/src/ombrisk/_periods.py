"""periods(): one row per period, the Python form of the ombrisk program's --periods."""
from typing import Optional

import numpy as np
import pandas as pd

from . import _convert, _results, _walk
from ._core import Order, Period

def periods(series: pd.Series, *, by: Period = "month", reference: Optional[float] = None, skipna: bool = True,
            order: Order = "sorted") -> pd.DataFrame:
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
        period, labelled by its end, with a
        :class:`PeriodSpansYearsWarning`. No rows are added for months
        without data.

    Raises
    ------
    TypeError, ValueError
        As for :func:`series_change`; also a date before 15 October 1582.

    Examples
    --------
    >>> s = pd.Series([80.0, 100.0, 150.0], index=pd.to_datetime(["2005-01-03", "2005-01-31", "2005-02-28"]))
    >>> ombrisk.periods(s)["change"].tolist()
    [25.0, 50.0]
    """
    by_year = _convert.by_year(by)
    ref = _convert.reference(reference)
    skipna = _convert.flag(skipna, "skipna")
    order = _convert.order_of(order)
    rows, vals = _convert.series_parts(series)
    _convert.check_gregorian(rows)
    found = _walk.find_periods(rows, vals, by_year, ref, skipna, order)
    after, year, month = _results.follows(found, rows, by_year)
    figures = _results.nan_for_no_value(found.figures)
    # Period ordinals count months (or years) from 1970.
    ordinals = year - 1970 if by_year else (year - 1970) * 12 + month - 1
    dtype = pd.PeriodDtype("Y" if by_year else "M")
    index = pd.PeriodIndex(pd.arrays.PeriodArray(ordinals.astype(np.int64), dtype=dtype), name="period")
    return pd.DataFrame({"date": series.index[found.ends], "value": vals[found.ends], "change": figures,
                         "follows": after}, index=index)
