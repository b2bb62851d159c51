"""The walk: the periods that the library finds in rows read in date order (or
as given), without the rows whose value is NaN as resample().last() reads a
series, and each period's figure by the library."""
import sys
import warnings
from typing import NamedTuple, Optional

import numpy as np

from ._calendar import LONGEST_MONTH, MONTH_NAMES, year_month
from ._library import call, period_ends

_UNSORTED = 4  # period_ends met a date before the one walked before it


class PeriodSpansYearsWarning(UserWarning):
    """A period holds one month number of more than one year: rows of one month
    number with whole years between them and no other month's rows between
    them are one period to the library, so its figure spans those years."""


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
        if self.positions is not None and self.steps is not None:
            return self.positions[self.steps[k]:self.steps[k + 1]]
        rows = np.arange(self.starts[k], self.ends[k] + 1)
        return rows[~np.isnan(vals[rows])] if self.left_out else rows


class _Unsorted(Exception):
    """Met rows out of date order in a walk that assumed them in order."""


def find_periods(rows, vals, by_year, reference, skipna, order, stacklevel=3):
    """The periods of the rows (a _convert.Rows) read in date order (as given
    with order='given') and, with skipna, without NaN values; each one's
    figure by the library. Warns of a month period that spans years."""
    found = None
    if order == "given" or rows.ascending is not False:
        try:
            found = _find(rows, vals, None, by_year, reference, skipna,
                          order == "sorted" and rows.ascending is None)
        except _Unsorted:
            rows.ascending = False  # a later walk of these rows sorts at once
    if found is None:
        positions = rows.date_order()
        if skipna and np.isnan(vals).any():
            positions = positions[~np.isnan(vals[positions])]
        found = _find(rows, vals, positions, by_year, reference, False, False)
    if not by_year and len(found.ends):
        if order == "given":
            # Rows as given may go to another year and back within a period:
            # its earliest and latest dates, not its first and last.
            dates = rows.dates()
            if found.left_out:
                dates = np.where(np.isnan(vals), np.nan, dates)
            at = found.starts - found.starts[0]
            first = np.fmin.reduceat(dates[found.starts[0]:], at)
            last = np.fmax.reduceat(dates[found.starts[0]:], at)
        else:
            first, last = rows.dates(found.starts), rows.dates(found.ends)
        spans = np.flatnonzero(np.abs(last - first) > LONGEST_MONTH)
        if spans.size:
            k = spans[0]
            more = " (and %d more such periods)" % (spans.size - 1) if spans.size > 1 else ""
            warn_spans("the rows %s[%d] to %s[%d]" % (rows.what, found.starts[k], rows.what, found.ends[k]),
                       first[k], last[k], more, stacklevel + 1)
    return found


def _find(rows, vals, positions, by_year, reference, skipna, check_order):
    """The walk: the rows as given (positions None), leaving out NaN values with
    skipna and raising _Unsorted with check_order when the dates go back; or
    the rows at positions. The extension hands the library the walk's dates a
    block at a time to find the period ends; the library then works out the
    figures from each period's end and the first value."""
    m = rows.n if positions is None else len(positions)
    stamps, unit_ns = rows.stamp_words()
    status, row, starts, ends, left_out = period_ends(
        by_year, rows.full, stamps, unit_ns, vals if skipna else None, positions, check_order)
    if status == _UNSORTED:
        raise _Unsorted()
    if status:
        raise rows.fault(status, row)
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


def one_period_pairs(dates, by_year):
    """Of entries walked one after the other (contiguous dates), those k whose
    dates[k] and dates[k + 1] lie more than a month apart and are still in one
    period of months: the library itself says which (values of 1 and end_only
    make it write the end of every period, and dates[k] is none)."""
    if by_year or len(dates) < 2:
        return np.empty(0, dtype=np.int64)
    far = _far_steps(dates)
    if far.size == 0:
        return far
    pairs = np.ascontiguousarray(np.column_stack([dates[far], dates[far + 1]]).ravel())
    return far[np.isnan(_period_ends(pairs)[0::2])]


def _far_steps(dates, block=1 << 17):
    """The k where dates[k + 1] lies more than a month from dates[k]: a block at a
    time into buffers used again, which takes about half as long as whole-length
    temporaries, whose pages are new each call (30 to 35 ms for 2.5e7 dates
    against 55 to 100 ms)."""
    steps, far = np.empty(block), np.empty(block, dtype=bool)
    found = []
    for start in range(0, len(dates) - 1, block):
        m = min(block, len(dates) - 1 - start)
        np.subtract(dates[start + 1:start + 1 + m], dates[start:start + m], out=steps[:m])
        np.greater(np.abs(steps[:m], out=steps[:m]), LONGEST_MONTH, out=far[:m])
        if far[:m].any():
            found.append(np.flatnonzero(far[:m]) + start)
    return np.concatenate(found) if found else np.empty(0, dtype=np.int64)


def spanning_periods(dates):
    """The first and last entry of each month period of a contiguous walk of
    dates that spans years, as the library ends its periods."""
    ends = np.flatnonzero(~np.isnan(_period_ends(dates)))
    starts = np.r_[0, ends[:-1] + 1]
    # Its earliest and latest dates: a walk in the order given may go to
    # another year and back within one period.
    spans = np.maximum.reduceat(dates, starts) - np.minimum.reduceat(dates, starts) > LONGEST_MONTH
    return starts[spans], ends[spans]


def _period_ends(dates):
    """The library's month periods of dates: a figure (0) at each period's last entry, NaN elsewhere."""
    ends = np.full(len(dates), np.nan)
    call(np.ascontiguousarray(dates), np.ones(len(dates)), ends, 0, True, None)
    return ends


def spans_warning(where, first, last, more):
    """The warning of a month period that runs from the serial first to last."""
    years, months = year_month(np.array([first, last]))
    low, high = sorted(int(y) for y in years)
    return PeriodSpansYearsWarning(
        "%s are one period of %s from %d to %d: rows of one month number with no other month's rows between "
        "them are one period, as the library walks them, so its figure is the change across those years, not "
        "of one month%s" % (where, MONTH_NAMES[int(months[1]) - 1], low, high, more))


def warn_spans(where, first, last, more, stacklevel):
    """Warns of a month period that runs from the serial first to last."""
    issue(spans_warning(where, first, last, more), stacklevel)


def on_dask_worker():
    """Whether this thread runs a task on a Dask distributed worker."""
    state = getattr(getattr(sys.modules.get("distributed"), "worker", None), "thread_state", None)
    return hasattr(state, "execution_state")  # only a worker's task threads have it


def issue(warning, stacklevel):
    """Warns (stacklevel as for warnings.warn from the caller) and, in a task
    on a Dask worker, on its clients too: there alone it would reach nobody."""
    if on_dask_worker():
        sys.modules["distributed"].warn(warning, type(warning))
    else:
        warnings.warn(warning, stacklevel=stacklevel + 1)
