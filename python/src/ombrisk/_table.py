"""table(): years by months, the figures of the ombrisk program's --table; heatmap() draws it."""
import numpy as np
import pandas as pd

from . import _convert
from ._core import NO_VALUE, _call, _index_serials

COLUMNS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Year"]
_FIRST = -115858.0  # 15 October 1582
_END = 2958466.0    # 1 January 10000


def _year_month(serials):
    """The Gregorian year and month of each serial, on the day the library counts it:
    it adds the Julian Date of day 0 before it cuts off the time of day."""
    julian = (serials + 2415018.5) + 0.5
    days = np.floor(julian).astype(np.int64) - 2440588  # days since 1970
    d = days.astype("datetime64[D]")
    year = d.astype("datetime64[Y]").astype(np.int64) + 1970
    month = d.astype("datetime64[M]").astype(np.int64) % 12 + 1
    return year, month


def table(series):
    """One row per year (integer index), columns Jan to Dec and Year: each month's
    and each year's change, in percent, as the program's --table gives them.

    The dates must ascend and lie between 15 October 1582 and 9999. Cells without
    a figure, and periods whose divisor is zero or NaN (the program's NA), are NaN.
    attrs["no_value"] marks the latter, attrs["not_consecutive"] the cells whose
    period does not follow the calendar month (or year) before, or starts the series.
    """
    serials = _index_serials(series)
    vals = _convert.values(series, "series")
    n = len(serials)
    julian = (serials + 2415018.5) + 0.5
    outside = ~((julian >= _FIRST + 2415019.0) & (julian < _END + 2415019.0))
    if outside.any():
        i = int(np.argmax(outside))
        raise ValueError("index[%d] (%s) is outside 15 October 1582 to 9999, which the table covers"
                         % (i, series.index[i]))
    back = np.flatnonzero(serials[1:] < serials[:-1])
    if back.size:
        i = int(back[0]) + 1
        raise ValueError("index[%d] (%s) goes back from index[%d] (%s); the table needs ascending dates"
                         % (i, series.index[i], i - 1, series.index[i - 1]))
    frame = pd.DataFrame(np.nan, index=pd.Index([], dtype=np.int64, name="Year"), columns=COLUMNS)
    frame.attrs["no_value"] = frame.astype(bool)
    frame.attrs["not_consecutive"] = frame.astype(bool)
    if n == 0:
        return frame

    year, month = _year_month(serials)
    years = np.unique(year)
    cells = np.full((len(years), 13), np.nan)
    no_value = np.zeros(cells.shape, dtype=bool)
    gap = np.zeros(cells.shape, dtype=bool)
    row_of = np.searchsorted(years, year)
    # Month keys and year keys; with ascending dates a period is one run of them.
    for column, key, step in (("month", year * 12 + month - 1, 1), ("year", year, 1)):
        figures = np.empty(n)
        _call(serials, vals, figures, 1 if column == "year" else 0, False, None)
        lib_key = year if column == "year" else month
        ends = np.flatnonzero(np.r_[lib_key[1:] != lib_key[:-1], True])
        starts = np.r_[0, ends[:-1] + 1]
        rows = row_of[ends]
        cols = np.full(len(ends), 12) if column == "year" else month[ends] - 1
        f = figures[ends]
        cells[rows, cols] = np.where(f == NO_VALUE, np.nan, f)
        no_value[rows, cols] = f == NO_VALUE
        follows = np.r_[False, key[ends[:-1]] == key[starts[1:]] - step] & (key[starts] == key[ends])
        gap[rows, cols] = ~follows
    index = pd.Index(years, name="Year")
    frame = pd.DataFrame(cells, index=index, columns=COLUMNS)
    frame.attrs["no_value"] = pd.DataFrame(no_value, index=index, columns=COLUMNS)
    frame.attrs["not_consecutive"] = pd.DataFrame(gap, index=index, columns=COLUMNS)
    return frame


def heatmap(series_or_table, ax=None):
    """Draws table(series) (or a table already made) as a heatmap: red for falls,
    green for rises, centred on 0, with the figures in the cells. The Year column
    has its own scale. Returns the matplotlib Axes."""
    import matplotlib.pyplot as plt
    from matplotlib.colors import Normalize

    t = series_or_table
    if not (isinstance(t, pd.DataFrame) and list(t.columns) == COLUMNS):
        t = table(series_or_table)
    if len(t) == 0:
        raise ValueError("the table is empty: nothing to draw")
    if ax is None:
        _, ax = plt.subplots(figsize=(11, 0.45 * len(t) + 1.5))
    cells = t.to_numpy(dtype=np.float64)
    no_value = t.attrs.get("no_value")
    gap = t.attrs.get("not_consecutive")
    rows = len(t)
    limits = []
    for lo, hi in ((0, 12), (12, 13)):
        part = cells[:, lo:hi]
        finite = part[np.isfinite(part)]
        limit = float(np.abs(finite).max()) if finite.size and np.abs(finite).max() > 0 else 1.0
        limits.append(limit)
        ax.imshow(np.ma.masked_invalid(part), cmap="RdYlGn", norm=Normalize(-limit, limit), aspect="auto",
                  extent=(lo - 0.5, hi - 0.5, rows - 0.5, -0.5), interpolation="nearest")
    for r in range(rows):
        for c in range(13):
            v = cells[r, c]
            if no_value is not None and bool(no_value.iat[r, c]):
                text = "NA"
            elif np.isnan(v):
                continue
            else:
                text = "%.2f" % v
            if gap is not None and bool(gap.iat[r, c]):
                text += "*"
            # Light text on the darkest cells.
            dark = not np.isnan(v) and abs(v) > 0.75 * limits[0 if c < 12 else 1]
            ax.text(c, r, text, ha="center", va="center", fontsize=8, color="white" if dark else "black")
    ax.set_xlim(-0.5, 12.5)
    ax.set_ylim(rows - 0.5, -0.5)
    ax.axvline(11.5, color="white", linewidth=3)
    ax.set_xticks(range(13), COLUMNS)
    ax.set_yticks(range(rows), [str(y) for y in t.index])
    ax.tick_params(length=0)
    ax.set_title("Change in percent by month and year (* not from the period just before)")
    return ax
