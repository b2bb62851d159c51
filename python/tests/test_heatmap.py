import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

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
    # Centred on 0, ending at the 98th percentile, not at the -100 % month.
    assert months.norm.vmin == -months.norm.vmax == -np.percentile(size, 98) and size.max() == 100.0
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
