import dask.dataframe as dd
import distributed
import numpy as np
import pandas as pd
import pytest
from conftest import bits

import ombrisk


def long_frame(instruments, days, seed):
    """Instruments in long form, rows shuffled, on a non-default index."""
    rng = np.random.default_rng(seed)
    dates = pd.bdate_range("2020-01-01", periods=days)
    frame = pd.DataFrame({
        "symbol": np.repeat(["S%03d" % k for k in range(instruments)], days),
        "date": np.tile(dates.to_numpy(), instruments),
        "value": 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, instruments * days))),
    })
    frame.loc[rng.integers(0, len(frame), 5), "value"] = 0.0
    frame = frame.sample(frac=1.0, random_state=seed)
    frame.index = frame.index * 10 + 7
    return frame


@pytest.mark.parametrize("kwargs", [{}, {"by": "year", "end_only": True}, {"reference": 50.0}])
def test_each_group_in_date_order(kwargs):
    frame = long_frame(5, 300, 1)
    result = ombrisk.panel_change(frame, **kwargs)
    assert result.index.equals(frame.index) and result.name == "value"
    for symbol, rows in frame.groupby("symbol"):
        alone = ombrisk.series_change(rows.set_index("date")["value"].sort_index(kind="stable"), **kwargs)
        assert bits(result.loc[rows.sort_values("date", kind="stable").index]) == bits(alone)


def test_column_names_and_missing_columns():
    frame = long_frame(2, 40, 2).rename(columns={"symbol": "ticker", "date": "day", "value": "close"})
    result = ombrisk.panel_change(frame, date="day", value="close", group="ticker")
    assert bits(result) == bits(ombrisk.panel_change(frame.rename(columns={"ticker": "symbol", "day": "date",
                                                                            "close": "value"})))
    empty = ombrisk.panel_change(frame.iloc[:0], date="day", value="close", group="ticker")
    assert len(empty) == 0 and empty.dtype == np.float64
    with pytest.raises(KeyError, match="no column 'date'"):
        ombrisk.panel_change(frame)
    by_index = ombrisk.panel_change(frame.set_index("ticker"), date="day", value="close", group="ticker")
    assert bits(by_index) == bits(result)


def test_dask_on_a_local_cluster_matches_pandas():
    frame = long_frame(40, 250, 3)
    expected = ombrisk.panel_change(frame)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        lazy = ombrisk.panel_change(dd.from_pandas(frame, npartitions=6))
        assert isinstance(lazy, dd.Series)
        result = client.compute(lazy).result(timeout=120)
        assert len(client.scheduler_info()["workers"]) == 2

        # Indexed by instrument with known divisions: no shuffle, rows in place.
        by_symbol = dd.from_pandas(frame.set_index("symbol"), npartitions=6)
        assert by_symbol.known_divisions
        in_place = client.compute(ombrisk.panel_change(by_symbol)).result(timeout=120)
        expected_in_place = ombrisk.panel_change(by_symbol.compute())
    assert bits(result.loc[expected.index]) == bits(expected)
    assert in_place.index.equals(expected_in_place.index)
    assert bits(in_place) == bits(expected_in_place)
