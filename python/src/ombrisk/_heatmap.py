"""heatmap(): draws table() with matplotlib."""
from typing import TYPE_CHECKING, Any, Dict, List, Optional

import numpy as np
import pandas as pd

from . import _convert
from ._table import COLUMNS, MONTHS, table

if TYPE_CHECKING:
    from matplotlib.axes import Axes

# How the cells without a figure are drawn: face colour, hatch, legend.
_EMPTY = {
    "none": ("#f2f2f2", "////", "no rows"),
    "part": ("#f2f2f2", "....", "rows in a later cell's period"),
    "nan": ("#c9c9c9", "xxxx", "rows, no valid value"),
    "NA": ("#8c8c8c", "", "NA: measured from 0 or NaN"),
    "figure": ("#c9c9c9", "xxxx", "no figure"),  # a table without its marks
}


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:
        raise ImportError("heatmap needs matplotlib: install Debian's python3-matplotlib") from e
    return plt


def _limit(figures, clip):
    """The half-width of a scale centred on 0: the clip percentile of the figures'
    size, rounded down to one of them. Rounding down keeps the largest beyond the
    end unless clip is 100, so that with few figures (an annual column of 20
    years) one outlier does not set the scale and wash out every other cell."""
    size = np.sort(np.abs(figures[np.isfinite(figures)]))
    if size.size == 0:
        return 1.0
    limit = float(size[int((size.size - 1) * clip / 100.0)])
    return limit if limit > 0 else (float(size[-1]) or 1.0)


def _extend(figures, low, high):
    """Which ends of the colour bar are arrows: the figures beyond it, infinite ones too."""
    known = figures[~np.isnan(figures)]
    below, above = bool((known < low).any()), bool((known > high).any())
    return {(False, False): "neither", (True, False): "min", (False, True): "max"}.get((below, above), "both")


def _percentile(clip):
    if isinstance(clip, (bool, np.bool_)) or not isinstance(clip, (int, float, np.integer, np.floating)) \
            or not 0 <= clip <= 100:
        raise ValueError("clip must be a percentile from 0 to 100 (100: the largest figure), not %r" % (clip,))
    return float(clip)


def _end(own, key):
    value = own.get(key)
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)) \
            or not np.isfinite(value):
        raise ValueError("%s must be a finite number, not %r" % (key, value))
    return float(value)


def _months_norm(own, figures):
    """The months' scale from the caller's vmin, vmax or norm. One end alone
    gets its mirror as the other, so that 0 stays in the middle (white)."""
    from matplotlib.colors import Normalize

    if "norm" in own:
        if "vmin" in own or "vmax" in own:
            raise ValueError("give norm or vmin/vmax, not both: a norm has its own ends")
        norm = own["norm"]
        if norm.vmin is None or norm.vmax is None:
            norm.autoscale_None(figures[np.isfinite(figures)])
        return norm
    low, high = _end(own, "vmin"), _end(own, "vmax")
    if high is None:
        if low >= 0:
            raise ValueError("vmin alone must be below 0, as vmax is its mirror (%g); give vmax as well" % -low)
        high = -low
    elif low is None:
        if high <= 0:
            raise ValueError("vmax alone must be above 0, as vmin is its mirror (%g); give vmin as well" % -high)
        low = -high
    if not low < high:
        raise ValueError("vmin must be below vmax, not %g and %g" % (low, high))
    return Normalize(low, high)


def _beyond(norm):
    """Stand-ins for infinite figures: a value past each end of the scale, so
    that they take the end colour (or the colour map's over/under colour)."""
    try:
        low, high = float(norm.inverse(-1.0)), float(norm.inverse(2.0))
    except (ValueError, TypeError, ZeroDivisionError):
        low, high = np.nan, np.nan
    width = abs(norm.vmax - norm.vmin) or 1.0
    if not (np.isfinite(low) and low < norm.vmin):
        low = norm.vmin - width
    if not (np.isfinite(high) and high > norm.vmax):
        high = norm.vmax + width
    return low, high


class _Size:
    """A width for an axes divider, in inches: what a colour bar's tick labels
    and label take beside it, measured at every layout."""

    def __init__(self, axes, pad):
        self.axes, self.pad = axes, pad

    def get_size(self, renderer):
        # The axis alone: the axes' own tight box would move the bar back to
        # where it started.
        tight = self.axes.yaxis.get_tightbbox(renderer)
        beside = max(tight.x1 - self.axes.bbox.x1, 0.0) if tight is not None else 0.0
        return 0.0, beside / self.axes.figure.dpi + self.pad


def _fitting():
    """The class of the artist that fits the type to the cells, made once
    matplotlib is wanted (importing ombrisk does not import matplotlib)."""
    if "_Fitting" in globals():
        return globals()["_Fitting"]
    from matplotlib.artist import Artist

    class _Fitting(Artist):
        """Drawn first in its axes: shrinks the figures written in the cells (one
        size for the months, one for the annual column) and the column names
        until they fit their cells as the axes are now. Done at every drawing,
        as a small axes or a layout engine leaves cells narrower than at the
        start."""

        def __init__(self, parts, ticks):
            super().__init__()
            self.parts, self.ticks = parts, ticks  # [(texts, largest size)], [(column numbers, largest size)]
            self.set_zorder(-np.inf)
            self.set_in_layout(False)
            self._done = None

        @staticmethod
        def _size(texts, largest, room, renderer):
            """The largest size up to ``largest`` at which all the texts fit ``room``."""
            size = largest
            for text in texts:
                box = text.get_window_extent(renderer)
                if box.width > 0 and box.height > 0:
                    fits = text.get_fontsize() * min(room[0] / box.width, room[1] / box.height)
                    size = min(size, fits)
            return size

        def draw(self, renderer):
            ax = self.axes
            (x0, y0), (x1, y1) = ax.transData.transform([(0.0, 0.0), (1.0, 1.0)])
            room = (0.9 * abs(x1 - x0), 0.9 * abs(y1 - y0))
            if self._done == (room, renderer.points_to_pixels(72.0)):
                return
            self._done = (room, renderer.points_to_pixels(72.0))
            for texts, largest in self.parts:
                size = self._size(texts, largest, room, renderer)
                for text in texts:
                    if abs(text.get_fontsize() - size) > 1e-3 * largest:
                        text.set_fontsize(size)
            # A column name gets the cell's width and the whole height below it.
            labels = [tick.label1 for tick in ax.xaxis.get_major_ticks()]
            for group in self.ticks:
                names = [labels[k] for k in group[0] if k < len(labels)]
                size = self._size(names, group[1], (room[0], np.inf), renderer)
                for name in names:
                    if abs(name.get_fontsize() - size) > 1e-3 * group[1]:
                        name.set_fontsize(size)

    _Fitting.__module__, _Fitting.__qualname__ = __name__, "_Fitting"
    globals()["_Fitting"] = _Fitting
    return _Fitting


def __getattr__(name):
    # A pickled figure finds the fitting artist's class here.
    if name == "_Fitting":
        return _fitting()
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


def heatmap(data: Any, ax: Optional[Any] = None, *, marks: Optional[pd.DataFrame] = None, skipna: bool = True,
            clip: float = 98.0, annotate: bool = True, digits: int = 2, colorbar: bool = True,
            **kwargs: Any) -> "Axes":
    """Draws :func:`table` as a heatmap, months by years, with the annual column
    on a scale of its own. An infinite figure takes the end colour of its
    scale and is written ``inf`` or ``-inf``.

    Parameters
    ----------
    data : pandas.Series or pandas.DataFrame
        A series (its table and marks are made), or a table that
        :func:`table` made, sliced or not.
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure when not given. The colour bars are
        taken out of the axes' own room, and the figures and column names
        written in the cells shrink at each drawing to fit them.
    marks : pandas.DataFrame, optional
        The marks of a table passed as ``data`` (``table(s, marks=True)``),
        sliced alike. Without them a table's empty cells are all drawn as "no
        figure" and no ``*`` is shown.
    skipna : bool
        For a series: leave out rows whose value is NaN.
    clip : float
        The percentile of the figures' size at which each scale ends, from
        0 to 100, rounded down to one of the figures: below 100 the largest
        is always beyond the end, however few the figures (an annual column
        of 20 years), so that one outlier does not wash out the rest.
        Larger figures take the end colour, and the colour bar's end is
        drawn as an arrow.
    annotate : bool
        Write the figures (and marks) into the cells.
    digits : int
        Decimals of the figures written.
    colorbar : bool
        Draw a colour bar for the months and one for the annual column.
    **kwargs
        Passed to matplotlib's ``imshow`` for both parts: ``cmap`` (default
        "RdBu", a diverging map that colour-blind readers can tell apart;
        red for falls), ``alpha``, ``interpolation``, ...; ``vmin``,
        ``vmax`` or ``norm`` set the months' scale only, the annual column
        keeping its own. One of ``vmin`` and ``vmax`` alone sets the other to
        its mirror (``vmin=-5``: -5 to 5), so that 0 stays in the middle.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn into; the colour bars are beside it, in its room.

    Raises
    ------
    ValueError
        An empty table, marks of another shape than the table, ``clip``
        outside 0 to 100, ``vmin`` alone not below 0 (or ``vmax`` alone not
        above 0), ``vmin`` not below ``vmax``, or ``norm`` with ``vmin`` or
        ``vmax``.
    ImportError
        matplotlib is missing (Debian's python3-matplotlib).

    Examples
    --------
    >>> ax = ombrisk.heatmap(prices, cmap="PuOr")   # doctest: +SKIP
    >>> ax.figure.savefig("heatmap.png")             # doctest: +SKIP
    """
    plt = _pyplot()
    from matplotlib.colors import Normalize
    from matplotlib.patches import Patch, Rectangle
    from matplotlib.transforms import ScaledTranslation
    from mpl_toolkits.axes_grid1 import make_axes_locatable

    clip = _percentile(clip)
    if isinstance(data, pd.DataFrame):
        t = data
        if not set(t.columns) <= set(COLUMNS):
            raise ValueError("data must be a table of columns %s, not %s" % (", ".join(COLUMNS), list(t.columns)))
        if marks is not None and not (marks.index.equals(t.index) and list(marks.columns) == list(t.columns)):
            raise ValueError("marks must have the table's index and columns: slice them alike")
    else:
        t, marks = table(data, skipna=_convert.flag(skipna, "skipna"), marks=True)
    t = t.reindex(columns=[c for c in COLUMNS if c in t.columns])
    if marks is not None:
        marks = marks.reindex(columns=t.columns)
    if len(t) == 0:
        raise ValueError("the table is empty: nothing to draw")
    cells = t.to_numpy(dtype=np.float64)
    rows, columns = cells.shape
    months = [k for k, c in enumerate(t.columns) if c in MONTHS]
    annual = [k for k, c in enumerate(t.columns) if c == "Annual"]

    kwargs.setdefault("cmap", "RdBu")
    kwargs.setdefault("interpolation", "nearest")
    kwargs.setdefault("aspect", "auto")
    own = {key: kwargs.pop(key) for key in ("vmin", "vmax", "norm") if key in kwargs}
    own = {key: value for key, value in own.items() if value is not None}  # None: as not given
    norms = {}
    for part, label in ((months, "Month"), (annual, "Annual")):
        if part:
            figures = cells[:, part[0]:part[-1] + 1]
            if label == "Month" and own:
                norms[label] = _months_norm(own, figures)
            else:
                limit = _limit(figures, clip)
                norms[label] = Normalize(-limit, limit)

    if ax is None:
        _, ax = plt.subplots(figsize=(12, 0.42 * len(t) + 2.2))
    images = []
    for part, label in ((months, "Month"), (annual, "Annual")):
        if not part:
            continue
        lo, hi = part[0], part[-1] + 1
        figures, norm = cells[:, lo:hi], norms[label]
        # An infinite figure is beyond either end: drawn in that end's colour.
        low, high = _beyond(norm)
        shown_figures = np.where(figures == np.inf, high, np.where(figures == -np.inf, low, figures))
        image = ax.imshow(np.ma.masked_invalid(shown_figures), norm=norm,
                          extent=(lo - 0.5, hi - 0.5, rows - 0.5, -0.5), **kwargs)
        images.append((image, label, _extend(figures, norm.vmin, norm.vmax), part, shown_figures))

    # Cells without a figure, told apart by their marks.
    shown = {}
    for r in range(rows):
        for c in range(columns):
            if not np.isnan(cells[r, c]):
                continue
            mark = marks.iat[r, c] if marks is not None else "figure"
            kind = "NA" if mark.startswith("NA") else mark if mark in _EMPTY else "nan"
            face, hatch, legend = _EMPTY[kind]
            ax.add_patch(Rectangle((c - 0.5, r - 0.5), 1, 1, facecolor=face, hatch=hatch, edgecolor="#a6a6a6",
                                   linewidth=0))
            shown[kind] = Patch(facecolor=face, hatch=hatch, edgecolor="#a6a6a6", label=legend)

    written: Dict[str, List[Any]] = {"Month": [], "Annual": []}
    if annotate:
        for image, label, _, part, shown_figures in images:
            cmap, norm = image.get_cmap(), image.norm
            for r in range(rows):
                for k, c in enumerate(part):
                    v = cells[r, c]
                    mark = marks.iat[r, c] if marks is not None else ""
                    if not np.isnan(v):
                        text = "%.*f" % (digits, v) + ("*" if mark.endswith("*") else "")
                        red, green, blue, _ = cmap(norm(shown_figures[r, k]))
                        light = 0.299 * red + 0.587 * green + 0.114 * blue < 0.5
                        written[label].append(ax.text(c, r, text, ha="center", va="center", fontsize=8,
                                                      color="white" if light else "black"))
                    elif mark.startswith("NA"):
                        written[label].append(ax.text(c, r, mark, ha="center", va="center", fontsize=8,
                                                      color="white"))

    ax.set_xlim(-0.5, columns - 0.5)
    ax.set_ylim(rows - 0.5, -0.5)
    if annual:
        ax.axvline(annual[0] - 0.5, color="white", linewidth=4)
    ax.set_xticks(range(columns), list(t.columns))
    ax.set_yticks(range(rows), [str(y) for y in t.index])
    ax.tick_params(length=0)
    ax.set_xlabel("Month, and the year's own change")
    ax.set_ylabel("Year")
    largest = ax.xaxis.get_major_ticks()[0].label1.get_fontsize()
    ax.add_artist(_fitting()([(written["Month"], 8.0), (written["Annual"], 8.0)],
                             [(months, largest), (annual, largest)]))
    ax.set_title("Change in percent" + (" (* not from the period just before)" if marks is not None else ""))
    if colorbar:
        # The bars and their labels are taken out of the axes' own room, so that
        # they stay clear of neighbouring axes whatever the figure's layout.
        divider = make_axes_locatable(ax)
        for image, label, extend, _, _ in images:
            room = divider.append_axes("right", size=0.15, pad=0.12 if label == "Month" else 0.1)
            bar = ax.figure.colorbar(image, cax=room, extend=extend)
            bar.ax.tick_params(labelsize=8)
            bar.set_label("%s change, %%%s" % ("Monthly" if label == "Month" else "Annual",
                                                " (own scale)" if label == "Annual" else ""), fontsize=9)
            divider.append_size("right", _Size(room, 0.05))
    if shown:
        # Below the month names and the axis label, whatever the axes' height.
        below = ax.transAxes + ScaledTranslation(0, -0.5, ax.figure.dpi_scale_trans)
        ax.legend(handles=list(shown.values()), loc="upper center", bbox_to_anchor=(0.5, 0), bbox_transform=below,
                  ncol=len(shown), frameon=False, fontsize=8)
    return ax
