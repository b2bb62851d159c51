import dask
import dask.dataframe as dd
import distributed
import numpy as np
import pandas as pd
import pytest
from conftest import bits

import ombrisk


def long_frame(instruments, days, seed):
    """Instruments in long form, rows shuffled, on a non-default index, with a
    NaN value and zero values here and there."""
    rng = np.random.default_rng(seed)
    dates = pd.bdate_range("2020-01-01", periods=days)
    frame = pd.DataFrame({
        "symbol": np.repeat(["S%03d" % k for k in range(instruments)], days),
        "date": np.tile(dates.to_numpy(), instruments),
        "value": 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, instruments * days))),
    })
    frame.loc[rng.integers(0, len(frame), 5), "value"] = 0.0
    frame.loc[rng.integers(0, len(frame), 5), "value"] = np.nan
    frame = frame.sample(frac=1.0, random_state=seed)
    frame.index = frame.index * 10 + 7
    return frame


def by_instrument(frame, **kwargs):
    """Each instrument alone through series_change, onto the frame's rows."""
    parts = [ombrisk.series_change(rows.set_index("date")["value"], **kwargs).set_axis(rows.index)
             for _, rows in frame.groupby("symbol", sort=False)]
    return pd.concat(parts).loc[frame.index]


@pytest.mark.parametrize("kwargs", [{}, {"by": "year", "end_only": True}, {"reference": 50.0}, {"skipna": False}])
def test_each_group_as_its_own_series(kwargs):
    frame = long_frame(5, 300, 1)
    result = ombrisk.panel_change(frame, **kwargs)
    assert result.index.equals(frame.index) and result.name == "value"
    assert bits(result) == bits(by_instrument(frame, **kwargs))


def test_serial_dates_sort_as_series_change_sorts_them():
    # -0.0 and 0.0 are one date: rows of it keep their given order.
    frame = pd.DataFrame({"symbol": "A", "date": [-1.0, 0.0, -0.0, 40.0, -3.5, 2.0],
                          "value": [10.0, 11.0, 12.0, 13.0, 9.0, 14.0]})
    alone = ombrisk.series_change(frame.set_index("date")["value"]).to_numpy()
    assert bits(ombrisk.panel_change(frame)) == bits(alone)


def test_order_given_keeps_each_groups_rows_as_they_come():
    frame = long_frame(3, 60, 4)
    result = ombrisk.panel_change(frame, order="given", skipna=False)
    for _, rows in frame.groupby("symbol"):
        library = ombrisk.change(rows["date"], rows["value"])
        assert bits(result.loc[rows.index]) == bits(np.where(library == ombrisk.NO_VALUE, np.nan, library))


def test_column_names_missing_columns_and_the_group_as_index():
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
    with pytest.raises(TypeError, match="frame must be a pandas or Dask DataFrame"):
        ombrisk.panel_change(frame["close"])


def test_a_frame_indexed_by_symbol_and_date_is_pointed_to_reset_index():
    frame = long_frame(2, 10, 3)
    with pytest.raises(KeyError, match=r"no column 'date': it is a level of the frame's index .*reset_index\(\)"):
        ombrisk.panel_change(frame.set_index(["symbol", "date"]))
    with pytest.raises(KeyError, match=r"no column 'symbol' and its index is not 'symbol' alone.*reset_index"):
        ombrisk.panel_change(frame.assign(n=np.arange(len(frame))).set_index(["symbol", "n"]))
    with pytest.raises(TypeError, match=r"frame\['date'\] holds strings \('20.*pd.to_datetime"):
        ombrisk.panel_change(frame.assign(date=frame["date"].dt.strftime("%Y-%m-%d")))


def test_bad_dates_are_named_by_column_and_position():
    frame = long_frame(2, 10, 3)
    frame.iloc[4, frame.columns.get_loc("date")] = pd.NaT
    with pytest.raises(ValueError, match=r"frame\['date'\]\[4\] \(NaT\) is NaT"):
        ombrisk.panel_change(frame)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        yield client


def per_file_reads(frame, files):
    """What reading one file per partition gives: each file's own 0..n-1 index."""
    parts = [frame.iloc[k::files].reset_index(drop=True) for k in range(files)]
    return dd.from_delayed([dask.delayed(lambda p: p)(p) for p in parts], meta=frame.iloc[:0]), pd.concat(parts)


@pytest.mark.parametrize("kind", ["unique index", "repeated index", "instrument index", "instrument index, "
                                                                                       "unknown divisions"])
def test_dask_assign_puts_every_figure_on_its_row(client, kind):
    frame = long_frame(40, 250, 3)
    if kind == "unique index":
        lazy, plain = dd.from_pandas(frame, npartitions=6, sort=False), frame
    elif kind == "repeated index":
        lazy, plain = per_file_reads(frame, 5)
    else:
        plain = frame.set_index("symbol")
        lazy = dd.from_pandas(plain, npartitions=6)
        plain = lazy.compute()
        if kind.endswith("unknown divisions"):
            lazy = lazy.clear_divisions()
        else:
            assert lazy.known_divisions
    result = ombrisk.panel_change(lazy)
    assert isinstance(result, dd.Series) and result.npartitions == lazy.npartitions
    assigned = client.compute(lazy.assign(change=result)).result(timeout=120)
    assert len(client.scheduler_info()["workers"]) == 3
    expected = plain.assign(change=ombrisk.panel_change(plain))
    assert assigned.index.equals(expected.index)
    assert bits(assigned["change"]) == bits(expected["change"])
    assert assigned["change"].notna().sum() > 0.99 * len(frame)
