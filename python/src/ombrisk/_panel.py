"""panel_change(): many instruments in long form, with pandas or Dask."""
import numpy as np
import pandas as pd

from . import _convert, _fast
from ._core import _call


def _check_columns(frame, date, value, group):
    for column in (date, value):
        if column not in frame.columns:
            raise KeyError("frame has no column %r" % (column,))
    if group not in frame.columns and frame.index.name != group:
        raise KeyError("frame has no column %r, nor an index of that name" % (group,))


def _pandas_panel(frame, date, value, group, by_year, end_only, reference):
    _check_columns(frame, date, value, group)
    n = len(frame)
    _convert.check_count(n)
    if n == 0:  # an empty partition, for one
        return pd.Series(np.empty(0), index=frame.index, name=value)
    serials = _convert.serials(frame[date], "frame[%r]" % (date,))
    vals = _convert.values(frame[value], "frame[%r]" % (value,))
    keys = frame[group] if group in frame.columns else frame.index
    codes, _ = pd.factorize(keys, sort=False)
    # Rows by group, and by date within a group; a stable sort keeps the
    # given order of rows with the same date.
    order = np.lexsort((serials, codes))
    sorted_codes = codes[order]
    bounds = np.flatnonzero(np.r_[True, sorted_codes[1:] != sorted_codes[:-1], True])
    s = np.ascontiguousarray(serials[order])
    v = np.ascontiguousarray(vals[order])
    r = np.full(n, np.nan) if end_only else np.empty(n)
    for a, b in zip(bounds[:-1], bounds[1:]):
        if sorted_codes[a] < 0:  # no group: no figure
            r[a:b] = np.nan
            continue
        # One call per group, so that periods never run from one into the next.
        _call(s[a:b], v[a:b], r[a:b], by_year, end_only, reference)
    _fast.no_value_to_nan(r)
    results = np.empty(n)
    results[order] = r
    return pd.Series(results, index=frame.index, name=value)


def panel_change(frame, *, date="date", value="value", group="symbol", by="month", end_only=False,
                 reference=None):
    """change() for every group (instrument) of a long-form frame: within each group
    the rows are taken in date order. Returns a Series aligned with frame's index,
    NaN where there is no figure (and, with end_only, everywhere but period ends).

    group may also name the frame's index. frame may be a pandas DataFrame or a
    Dask DataFrame; for Dask the rows are shuffled so that each group lies in one
    partition, unless the index is the group with known divisions, and the result
    is a Dask Series computed partition by partition on the workers, on frame's
    index labels.
    """
    by_year = _convert.by_year(by)
    ref = _convert.reference(reference)
    end_only = bool(end_only)
    if isinstance(frame, pd.DataFrame):
        return _pandas_panel(frame, date, value, group, by_year, end_only, ref)
    try:
        import dask.dataframe as dd
    except ImportError:
        dd = None
    if dd is None or not isinstance(frame, dd.DataFrame):
        raise TypeError("frame must be a pandas or Dask DataFrame, not %s" % type(frame).__name__)
    _check_columns(frame, date, value, group)
    if group in frame.columns:
        grouped = frame.shuffle(on=group)
    elif frame.known_divisions:
        grouped = frame  # indexed by group with known divisions: no group spans two partitions
    else:
        grouped = frame.shuffle(on=frame.index)
    return grouped.map_partitions(_pandas_panel, date, value, group, by_year, end_only, ref,
                                  meta=pd.Series(dtype=np.float64, name=value))
