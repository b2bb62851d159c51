import matplotlib.colors
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.transforms import Bbox

import ombrisk


def with_gaps_and_an_outlier(prices):
    """The sample without the spring of 2017, with NaN for all of August 2019
    and a month that falls 100 % (so that the next has no figure)."""
    series = prices.drop(prices["2017-03":"2017-05"].index).copy()
    series["2019-08"] = np.nan
    series["2021-06-30"] = 0.0
    return series


@pytest.fixture
def drawn(prices):
    ax = ombrisk.heatmap(with_gaps_and_an_outlier(prices))
    yield ax
    plt.close(ax.figure)


def test_two_colour_bars_a_safe_default_and_a_clipped_scale(drawn, prices):
    months, annual = drawn.images
    assert months.get_cmap().name == annual.get_cmap().name == "RdBu"
    t = ombrisk.table(with_gaps_and_an_outlier(prices))
    figures = t.drop(columns="Annual").to_numpy()
    size = np.abs(figures[np.isfinite(figures)])
    # Centred on 0, ending at the 98th percentile (one of the figures), not at the -100 % month.
    limit = np.percentile(size, 98, method="lower")
    assert months.norm.vmin == -months.norm.vmax == -limit and size.max() == 100.0
    assert annual.norm.vmax != months.norm.vmax
    bars = [a for a in drawn.figure.axes if a is not drawn]
    assert len(bars) == 2
    assert sorted(b.get_ylabel() for b in bars) == ["Annual change, % (own scale)", "Monthly change, %"]
    assert drawn.get_xlabel().startswith("Month") and drawn.get_ylabel() == "Year"


def test_cells_without_a_figure_are_drawn_apart(drawn):
    legend = [t.get_text() for t in drawn.get_legend().get_texts()]
    assert set(legend) == {"no rows", "rows, no valid value", "NA: measured from 0 or NaN"}
    faces = {tuple(p.get_facecolor()) for p in drawn.patches}
    assert len(faces) == 3
    texts = [t.get_text() for t in drawn.texts]
    assert "NA" in texts and "-100.00" in texts


def test_keywords_go_to_matplotlib(prices):
    _, ax = plt.subplots()
    assert ombrisk.heatmap(prices, ax=ax, cmap="PuOr", vmin=-5, vmax=5, alpha=0.5, colorbar=False) is ax
    months, annual = ax.images
    assert months.get_cmap().name == "PuOr" and (months.norm.vmin, months.norm.vmax) == (-5, 5)
    assert months.get_alpha() == 0.5 and annual.norm.vmax != 5
    assert len(ax.figure.axes) == 1 and len(ax.texts) == 10 * 13
    plt.close(ax.figure)


def test_a_table_without_its_marks(prices):
    t = ombrisk.table(with_gaps_and_an_outlier(prices))
    ax = ombrisk.heatmap(t.loc[2016:2018])
    assert [x.get_text() for x in ax.get_yticklabels()] == ["2016", "2017", "2018"]
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["no figure"]
    assert not any(x.get_text().endswith("*") for x in ax.texts)
    plt.close(ax.figure)
    with pytest.raises(ValueError, match="must be a table of columns"):
        ombrisk.heatmap(pd.DataFrame({"x": [1.0]}))


def twenty_years(outlier):
    """A table of 20 years whose annual figures lie within ±47 but for one year of ``outlier``."""
    rng = np.random.default_rng(7)
    t = pd.DataFrame(rng.uniform(-8, 8, (20, 12)), index=pd.Index(range(2001, 2021), name="Year"),
                     columns=["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"])
    t["Annual"] = np.r_[47.0, -47.0, rng.uniform(-46, 46, 18)]
    t.loc[2010, "Annual"] = outlier
    return t


@pytest.mark.parametrize("outlier", [441.0, -441.0])
def test_one_extreme_year_does_not_set_the_annual_scale(outlier):
    t = twenty_years(outlier)
    ax = ombrisk.heatmap(t)
    annual = ax.images[1]
    # The scale ends at the largest of the other years, the outlier beyond it.
    assert (annual.norm.vmin, annual.norm.vmax) == (-47.0, 47.0)
    plt.close(ax.figure)
    ax = ombrisk.heatmap(t, clip=100)
    assert ax.images[1].norm.vmax == 441.0
    plt.close(ax.figure)


def pixel(ax, x, y):
    """The colour drawn at data point (x, y) of the axes, as RGB in 0..255."""
    ax.figure.canvas.draw()
    image = np.asarray(ax.figure.canvas.buffer_rgba())
    px, py = ax.transData.transform((x, y))
    return tuple(image[image.shape[0] - 1 - int(round(py)), int(round(px)), :3])


@pytest.mark.parametrize("given", [{}, {"norm": matplotlib.colors.TwoSlopeNorm(0, -10, 30)}])
def test_an_infinite_figure_takes_the_end_colour_and_is_written(prices, given):
    # A close of 1e-300 and then of ±1e300: the changes overflow to ±inf.
    series = prices.copy()
    series["2018-03-30"], series["2018-04-30"] = 1e-300, 1e300
    series["2018-05-31"], series["2018-06-29"] = 1e-300, -1e300
    t = ombrisk.table(series)
    assert (t.loc[2018, "Apr"], t.loc[2018, "Jun"]) == (np.inf, -np.inf)
    ax = ombrisk.heatmap(series, **given)
    months = ax.images[0]
    row = list(t.index).index(2018)
    texts = {(round(x.get_position()[0]), round(x.get_position()[1])): x.get_text() for x in ax.texts}
    assert (texts[(3, row)], texts[(5, row)]) == ("inf", "-inf")
    assert ax.get_legend() is None and not ax.patches  # not drawn as cells without a figure
    cmap = months.get_cmap()
    for column, end in ((3, cmap.get_over()), (5, cmap.get_under())):
        # Off the written figure, towards the cell's corner.
        assert pixel(ax, column - 0.4, row - 0.4) == tuple(int(round(255 * v)) for v in end[:3])
    plt.close(ax.figure)


@pytest.mark.parametrize("given, scale", [
    ({"vmin": -5}, (-5, 5)),
    ({"vmax": 5}, (-5, 5)),
    ({"vmin": -5, "vmax": 20}, (-5, 20)),
])
def test_one_end_of_the_months_scale_mirrors_the_other(prices, given, scale):
    ax = ombrisk.heatmap(prices, **given)
    assert (ax.images[0].norm.vmin, ax.images[0].norm.vmax) == scale
    plt.close(ax.figure)


@pytest.mark.parametrize("given, message", [
    ({"clip": 150}, "clip must be a percentile from 0 to 100"),
    ({"clip": -1}, "clip must be"),
    ({"clip": "98"}, "clip must be"),
    ({"clip": True}, "clip must be"),
    ({"vmin": 5}, "vmin alone must be below 0"),
    ({"vmax": -5}, "vmax alone must be above 0"),
    ({"vmin": 3, "vmax": 1}, "vmin must be below vmax"),
    ({"vmin": float("nan")}, "vmin must be a finite number"),
    ({"vmin": -5, "norm": matplotlib.colors.Normalize(-1, 1)}, "norm or vmin/vmax, not both"),
])
def test_a_bad_scale_is_refused_before_anything_is_drawn(prices, given, message):
    open_before = plt.get_fignums()
    with pytest.raises(ValueError, match=message):
        ombrisk.heatmap(prices, **given)
    assert plt.get_fignums() == open_before


def inside(box, room, slack=0.5):
    return (room.x0 - slack <= box.x0 and box.x1 <= room.x1 + slack
            and room.y0 - slack <= box.y0 and box.y1 <= room.y1 + slack)


@pytest.mark.parametrize("layout", ["8x5 axes", "side by side", "side by side, constrained"])
def test_drawn_into_the_users_axes_everything_stays_in_its_room(prices, layout):
    # An annual figure of 735.91 (a close 7.8 times higher from mid-2020).
    series = prices.copy()
    series["2020-06-30":] *= 7.8
    if layout == "8x5 axes":
        figure, ax = plt.subplots(figsize=(8, 5))
        axes = [ax]
    else:
        figure, axes = plt.subplots(1, 2, figsize=(14, 5), layout="constrained" if "constrained" in layout else None)
    for ax in axes:
        ombrisk.heatmap(series, ax=ax)
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    for ax in axes:
        slot = ax.get_position(original=True).transformed(figure.transFigure)
        bars = [image.colorbar.ax.get_tightbbox(renderer) for image in ax.images]
        # The bars, with their ticks and labels, in the axes' own room, right of the cells and apart.
        assert all(inside(bar, slot) and bar.x0 >= ax.bbox.x1 for bar in bars)
        assert bars[0].x1 <= bars[1].x0
        for other in axes:
            if other is not ax:
                assert not any(bar.overlaps(other.get_tightbbox(renderer)) for bar in bars)
        # Each figure inside its cell, the column names apart.
        assert any(text.get_text() == "735.91" for text in ax.texts)
        for text in ax.texts:
            x, y = text.get_position()
            cell = Bbox(ax.transData.transform([(x - 0.5, y + 0.5), (x + 0.5, y - 0.5)]))
            assert inside(text.get_window_extent(renderer), cell), text.get_text()
        names = [label.get_window_extent(renderer) for label in ax.get_xticklabels()]
        assert all(left.x1 <= right.x0 for left, right in zip(names, names[1:]))
    plt.close(figure)
