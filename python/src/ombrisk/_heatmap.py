"""heatmap(): draws table() with matplotlib."""
from typing import TYPE_CHECKING, Any, Optional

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
    size, so that one outlier does not wash out every other cell."""
    size = np.abs(figures[np.isfinite(figures)])
    if size.size == 0:
        return 1.0
    limit = float(np.percentile(size, clip))
    return limit if limit > 0 else (float(size.max()) or 1.0)


def _extend(figures, low, high):
    finite = figures[np.isfinite(figures)]
    below, above = bool((finite < low).any()), bool((finite > high).any())
    return {(False, False): "neither", (True, False): "min", (False, True): "max"}.get((below, above), "both")


def heatmap(data: Any, ax: Optional[Any] = None, *, marks: Optional[pd.DataFrame] = None, skipna: bool = True,
            clip: float = 98.0, annotate: bool = True, digits: int = 2, colorbar: bool = True,
            **kwargs: Any) -> "Axes":
    """Draws :func:`table` as a heatmap, months by years, with the annual column
    on a scale of its own.

    Parameters
    ----------
    data : pandas.Series or pandas.DataFrame
        A series (its table and marks are made), or a table that
        :func:`table` made, sliced or not.
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure when not given.
    marks : pandas.DataFrame, optional
        The marks of a table passed as ``data`` (``table(s, marks=True)``),
        sliced alike. Without them a table's empty cells are all drawn as "no
        figure" and no ``*`` is shown.
    skipna : bool
        For a series: leave out rows whose value is NaN.
    clip : float
        The percentile of the figures' size at which each scale ends
        (100: the largest figure); larger figures take the end colour, and
        the colour bar's end is drawn as an arrow.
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
        keeping its own.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn into; the colour bars are beside it in its figure.

    Raises
    ------
    ValueError
        An empty table, marks of another shape than the table.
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
    if ax is None:
        _, ax = plt.subplots(figsize=(12, 0.42 * len(t) + 2.2))
    cells = t.to_numpy(dtype=np.float64)
    rows, columns = cells.shape
    months = [k for k, c in enumerate(t.columns) if c in MONTHS]
    annual = [k for k, c in enumerate(t.columns) if c == "Annual"]

    kwargs.setdefault("cmap", "RdBu")
    kwargs.setdefault("interpolation", "nearest")
    kwargs.setdefault("aspect", "auto")
    own = {key: kwargs.pop(key) for key in ("vmin", "vmax", "norm") if key in kwargs}
    images = []
    for part, label in ((months, "Month"), (annual, "Annual")):
        if not part:
            continue
        lo, hi = part[0], part[-1] + 1
        figures = cells[:, lo:hi]
        if label == "Month" and own:
            norm = own.get("norm") or Normalize(own.get("vmin"), own.get("vmax"))
            if norm.vmin is None or norm.vmax is None:
                norm.autoscale_None(figures[np.isfinite(figures)])
        else:
            limit = _limit(figures, clip)
            norm = Normalize(-limit, limit)
        image = ax.imshow(np.ma.masked_invalid(figures), norm=norm, extent=(lo - 0.5, hi - 0.5, rows - 0.5, -0.5),
                          **kwargs)
        images.append((image, label, _extend(figures, norm.vmin, norm.vmax)))

    # Cells without a figure, told apart by their marks.
    shown = {}
    for r in range(rows):
        for c in range(columns):
            if np.isfinite(cells[r, c]):
                continue
            mark = marks.iat[r, c] if marks is not None else "figure"
            kind = "NA" if mark.startswith("NA") else mark if mark in _EMPTY else "nan"
            face, hatch, legend = _EMPTY[kind]
            ax.add_patch(Rectangle((c - 0.5, r - 0.5), 1, 1, facecolor=face, hatch=hatch, edgecolor="#a6a6a6",
                                   linewidth=0))
            shown[kind] = Patch(facecolor=face, hatch=hatch, edgecolor="#a6a6a6", label=legend)

    if annotate:
        for image, label, _ in images:
            cmap, norm = image.get_cmap(), image.norm
            part = months if label == "Month" else annual
            for r in range(rows):
                for c in part:
                    v = cells[r, c]
                    mark = marks.iat[r, c] if marks is not None else ""
                    if np.isfinite(v):
                        text = "%.*f" % (digits, v) + ("*" if mark.endswith("*") else "")
                        red, green, blue, _ = cmap(norm(v))
                        light = 0.299 * red + 0.587 * green + 0.114 * blue < 0.5
                        ax.text(c, r, text, ha="center", va="center", fontsize=8,
                                color="white" if light else "black")
                    elif mark.startswith("NA"):
                        ax.text(c, r, mark, ha="center", va="center", fontsize=8, color="white")

    ax.set_xlim(-0.5, columns - 0.5)
    ax.set_ylim(rows - 0.5, -0.5)
    if annual:
        ax.axvline(annual[0] - 0.5, color="white", linewidth=4)
    ax.set_xticks(range(columns), list(t.columns))
    ax.set_yticks(range(rows), [str(y) for y in t.index])
    ax.tick_params(length=0)
    ax.set_xlabel("Month, and the year's own change")
    ax.set_ylabel("Year")
    ax.set_title("Change in percent" + (" (* not from the period just before)" if marks is not None else ""))
    if colorbar:
        # The annual bar outermost, far enough out for the monthly bar's label.
        for image, label, extend in reversed(images):
            outer = label == "Annual" and len(images) == 2
            bar = ax.figure.colorbar(image, ax=ax, extend=extend, fraction=0.035, pad=0.09 if outer else 0.015)
            bar.set_label("%s change, %%%s" % ("Monthly" if label == "Month" else "Annual",
                                                " (own scale)" if label == "Annual" else ""))
    if shown:
        ax.legend(handles=list(shown.values()), loc="upper center", bbox_to_anchor=(0.5, -0.1),
                  ncol=len(shown), frameon=False, fontsize=8)
    return ax
