"""Shaping the walk's periods into what the caller gets: figures on rows, NaN
for none, and whether each period follows the one before."""
import numpy as np

from . import _fast
from ._calendar import NO_VALUE, year_month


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
    _fast.fill_runs(results, np.r_[periods.starts, last + 1], figures)  # np.repeat, in place
    if periods.left_out:
        results[np.isnan(vals)] = np.nan
    return results


def follows(periods, rows, by_year):
    """Whether each period is one calendar month (or year) right after the
    calendar month (or year) of the period before, never for the first; and
    the year and month of each period's end."""
    sy, sm = year_month(rows.dates(periods.starts))
    ey, em = year_month(rows.dates(periods.ends))
    start = sy if by_year else sy * 12 + sm - 1
    end = ey if by_year else ey * 12 + em - 1
    return np.r_[False, end[:-1] == start[1:] - 1] & (start == end), ey, em
