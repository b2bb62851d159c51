"""panel_change(): many instruments in long form, with pandas or Dask."""
from typing import Any, Optional

import numpy as np
import pandas as pd

from . import _convert, _fast, _walk
from ._calendar import NO_VALUE
from ._core import Order, Period
from ._library import call as _call


def _check_columns(frame, date, value, group):
    levels = [name for name in getattr(frame.index, "names", [frame.index.name]) if name is not None]
    for column in (date, value):
        if column not in frame.columns:
            if column in levels:
                raise KeyError("frame has no column %r: it is a level of the frame's index (%s); make the levels "
                               "columns first: panel_change(frame.reset_index())"
                               % (column, ", ".join(map(str, levels))))
            raise KeyError("frame has no column %r" % (column,))
    if group not in frame.columns and frame.index.name != group:
        if group in levels:
            raise KeyError("frame has no column %r and its index is not %r alone: make the index's levels columns "
                           "first: panel_change(frame.reset_index())" % (group, group))
        raise KeyError("frame has no column %r, nor an index of that name" % (group,))


def _sort_key(rows):
    """The rows' sort key as int64 in the same order: instants already are; serials
    (doubles without NaN) by their bits, negative ones flipped, -0.0 first made
    +0.0 so that the two zeros are one date, as they are to a sort of floats."""
    key = rows.sort_key
    if key.dtype == np.int64:
        return np.ascontiguousarray(key)
    bits = (np.asarray(key, dtype=np.float64) + 0.0).view(np.int64)
    return np.where(bits < 0, bits ^ np.int64(0x7FFFFFFFFFFFFFFF), bits)


def _figures(frame, date, value, group, by_year, end_only, reference, skipna, order):
    """The figures of a pandas frame's rows, in its row order (NaN for none)."""
    n = len(frame)
    _convert.check_count(n)
    results = np.full(n, np.nan)
    if n == 0:
        return results
    rows = _convert.index_rows(pd.Index(frame[date]), "frame[%r]" % (date,))
    dates = rows.dates()
    vals = _convert.values(frame[value], "frame[%r]" % (value,))
    keys = frame[group] if group in frame.columns else frame.index
    codes, uniques = pd.factorize(keys, sort=False)
    codes = codes.astype(np.int64, copy=False)
    # Groups one after the other, each in date order (a stable sort) or, by
    # a key that is the group itself, in the order given.
    positions = np.empty(n, dtype=np.int64)
    placed = _fast.group_order(codes, _sort_key(rows) if order == "sorted" else codes, len(uniques), positions)
    positions = positions[:placed]
    if skipna and np.isnan(vals).any():
        positions = positions[~np.isnan(vals[positions])]
    walked_codes = codes[positions]
    bounds = np.flatnonzero(np.r_[True, walked_codes[1:] != walked_codes[:-1], True])
    dates = np.ascontiguousarray(dates[positions])
    vals = np.ascontiguousarray(vals[positions])
    walked = np.full(len(positions), np.nan) if end_only else np.empty(len(positions))
    for a, b in zip(bounds[:-1], bounds[1:]):
        # One call per group, so that no period runs from one group into the next.
        _call(dates[a:b], vals[a:b], walked[a:b], by_year, end_only, reference)
    walked[walked == NO_VALUE] = np.nan
    results[positions] = walked
    _warn_spanning(dates, walked_codes, bounds, positions, uniques, group, by_year)
    return results


def _warn_spanning(dates, codes, bounds, positions, uniques, group, by_year):
    """Warns of the first group's month period that spans years, if any: the
    walk's dates, each entry's group code, the groups' bounds in the walk and
    the frame rows walked."""
    spans = _walk.one_period_pairs(dates, by_year)
    spans = spans[codes[spans] == codes[spans + 1]]  # not from one group into the next
    if spans.size == 0:
        return
    g = int(np.searchsorted(bounds, spans[0], side="right")) - 1
    a, b = bounds[g], bounds[g + 1]
    starts, ends = _walk.spanning_periods(dates[a:b])
    first, last = a + starts[0], a + ends[0]
    groups = len(np.unique(codes[spans]))
    _walk.warn_spans("the rows of %s %r at frame.iloc[%d] to frame.iloc[%d]"
                     % (group, uniques[codes[first]], positions[first], positions[last]),
                     dates[first:last + 1].min(), dates[first:last + 1].max(),
                     " (and %d more groups with such periods)" % (groups - 1) if groups > 1 else "", 6)


def _pandas_panel(frame, date, value, group, by_year, end_only, reference, skipna, order):
    _check_columns(frame, date, value, group)
    figures = _figures(frame, date, value, group, by_year, end_only, reference, skipna, order)
    return pd.Series(figures, index=frame.index, name=value)


def panel_change(frame: Any, *, date: str = "date", value: str = "value", group: str = "symbol",
                 by: Period = "month", end_only: bool = False, reference: Optional[float] = None,
                 skipna: bool = True, order: Order = "sorted") -> Any:
    """:func:`series_change` for every group (instrument) of a long-form frame.

    Within each group the rows are read in date order (a stable sort;
    nothing is sorted where they ascend already) and, with ``skipna``,
    without NaN values; one library call per group, so that no period runs
    from one group into the next. ``frame.assign(change=panel_change(frame))``
    puts every figure on its own row, for pandas and for Dask, whatever the
    index: unique, repeated, or the group.

    Parameters
    ----------
    frame : pandas.DataFrame or dask.dataframe.DataFrame
        Rows of (group, date, value), in any order. ``group`` may name the
        index instead of a column.
    date, value, group : str
        The column names. Dates as for :func:`series_change`'s index.
    by, end_only, reference, skipna
        As for :func:`series_change`, within each group.
    order : {"sorted", "given"}
        "given": each group's rows in the order given, as the library reads
        them.

    Returns
    -------
    pandas.Series or dask.dataframe.Series
        float64, named ``value``, on ``frame``'s index and in its row order,
        NaN where there is no figure and for rows without a group. For Dask,
        a lazy Series of ``frame``'s partitions, each on its partition's
        index and in its order; no row leaves its partition. A group found
        in one partition only is worked out there; for the others each
        partition sends the first and last row of each group's month (or
        year), a reduction works out their figures, and each partition puts
        them on its own rows.

    Raises
    ------
    KeyError
        A column that the frame lacks (one that is a level of its index:
        pass ``frame.reset_index()``).
    TypeError, ValueError
        As for :func:`series_change`, naming the column and the position;
        a frame that is neither pandas nor Dask.
    ImportError
        A Dask frame without Dask's dataframe module (Debian's python3-dask).

    Warns
    -----
    PeriodSpansYearsWarning
        A group's month period whose rows lie in more than one year, as for
        :func:`series_change` (the figure is kept). For Dask, when the
        result is computed, from the task that finds it, and on a
        distributed cluster also on its clients.

    Examples
    --------
    >>> frame = pd.DataFrame({"symbol": ["A", "B", "A", "B"], "value": [10.0, 20.0, 11.0, 18.0],
    ...                       "date": pd.to_datetime(["2024-01-31", "2024-01-31", "2024-02-29", "2024-02-29"])})
    >>> frame.assign(change=ombrisk.panel_change(frame))["change"].round(6).tolist()
    [0.0, 0.0, 10.0, -10.0]
    """
    by_year = _convert.by_year(by)
    ref = _convert.reference(reference)
    end_only = _convert.flag(end_only, "end_only")
    skipna = _convert.flag(skipna, "skipna")
    order = _convert.order_of(order)
    settings = (by_year, end_only, ref, skipna, order)
    if isinstance(frame, pd.DataFrame):
        return _pandas_panel(frame, date, value, group, *settings)
    if not type(frame).__module__.startswith("dask"):
        raise TypeError("frame must be a pandas or Dask DataFrame, not %s" % type(frame).__name__)
    try:
        import dask.dataframe as dd
    except ImportError as e:
        raise ImportError("a Dask frame needs Dask's dataframe module: install Debian's python3-dask") from e
    if not isinstance(frame, dd.DataFrame):
        raise TypeError("frame must be a pandas or Dask DataFrame, not %s (a Series? give the frame)"
                        % type(frame).__name__)
    _check_columns(frame, date, value, group)
    return _dask_panel(frame, date, value, group, settings)


def _dask_panel(frame, date, value, group, settings):
    meta = pd.Series(dtype=np.float64, name=value)
    if group not in frame.columns and frame.known_divisions:
        # Indexed by group with known divisions: no group spans two
        # partitions, and every partition keeps its rows where they are.
        return frame.map_partitions(_pandas_panel, date, value, group, *settings, meta=meta)
    # Otherwise a reduction: no row leaves its partition.
    from . import _dask_panel
    return _dask_panel.panel(frame, date, value, group, settings)
