"""panel_change on Dask against pandas panel_change on the computed frame, bit
for bit, on many generated panels in many layouts; and the graph it builds."""
import time
import warnings

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest
from conftest import bits, library_ends

import ombrisk
from ombrisk import _dask_panel


def generated(rng):
    """A few instruments over dates bunched at month and year ends, with ties,
    whole-year gaps (one month number a year apart), NaN and zero values and
    rows without an instrument; dates as datetimes (some with a time zone) or
    as serials (some before the Gregorian reform, and -0.0)."""
    n = int(rng.integers(1, 400))
    symbols = rng.choice(["A", "B", "C", "D", "E"][:int(rng.integers(1, 6))], n).astype(object)
    symbols[rng.random(n) < 0.02] = None
    kind = rng.choice(["stamps", "zoned", "serials", "julian"])
    span = int(rng.choice([3, 40, 800]))
    days = rng.integers(0, span, n)
    gap = rng.random(n) < 0.2  # the same month a year or two later
    days = np.where(gap, days % 28 + 365 * rng.integers(1, 3, n), days)
    if kind in ("stamps", "zoned"):
        dates = pd.DatetimeIndex(np.datetime64("2019-11-20") + days.astype("m8[D]")
                                 + rng.choice([0, 1, 86_399_999_999_999], n).astype("m8[ns]"))
        if kind == "zoned":
            dates = dates.tz_localize("Europe/Berlin", ambiguous="NaT", nonexistent="shift_forward")
        dates = pd.Series(dates).fillna(pd.Timestamp("2020-03-01", tz=dates.tz)).to_numpy()
    else:
        start = 43800.0 if kind == "serials" else -115880.0  # late 2019; October 1582
        dates = start + days + rng.choice([0.0, 0.5, 0.9999999999], n)
        dates[rng.random(n) < 0.05] = -0.0 if kind == "julian" else 43800.0
    values = rng.choice([1.0, 2.0, 3.0, 0.0, np.nan], n, p=[0.3, 0.3, 0.3, 0.05, 0.05])
    frame = pd.DataFrame({"symbol": symbols, "date": dates, "value": values})
    return frame.sort_values("date", kind="stable") if rng.random() < 0.5 else frame


def layouts(frame, rng):
    """The frame as Dask frames of several layouts, each with its name."""
    parts = int(rng.integers(1, 13))  # 8 or more: the groups reduced in buckets
    by_date = frame.sort_values("date", kind="stable")
    by_instrument = frame.sort_values("symbol", kind="stable")
    cut = lambda f: np.array_split(np.arange(len(f)), parts)  # noqa: E731
    yield "date ranges", dd.from_pandas(by_date, npartitions=parts, sort=False)
    yield "instruments", dd.from_pandas(by_instrument, npartitions=parts, sort=False)
    # Files read one by one: each its own 0..n-1 index, so the index repeats.
    files = [frame.iloc[rows].reset_index(drop=True) for rows in cut(frame)]
    yield "repeated index", dd.from_delayed([dask.delayed(lambda p: p)(f) for f in files], meta=frame.iloc[:0])
    indexed = frame.dropna(subset=["symbol"]).set_index("symbol")
    yield "instrument index", dd.from_pandas(indexed, npartitions=parts, sort=False)
    # Files of whole instruments in date order: each partition works out its own on its rows as they are.
    ordered = frame.sort_values(["symbol", "date"], kind="stable")
    whole = [rows for _, rows in ordered.groupby(ordered["symbol"].fillna(""), sort=False)]
    yield "whole instruments", dd.from_delayed([dask.delayed(lambda p: p)(f) for f in whole], meta=frame.iloc[:0])


def spans_warned(compute):
    """compute()'s result, and whether it warned of a period that spans years."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        result = compute()
    return result, any(issubclass(w.category, ombrisk.PeriodSpansYearsWarning) for w in seen)


@pytest.mark.parametrize("seed", range(40))
def test_dask_gives_pandas_bits_on_every_row(seed):
    # And warns of a period that spans years (the generated halts) just where pandas does.
    rng = np.random.default_rng(seed)
    frame = generated(rng)
    with dask.config.set(scheduler="synchronous"):
        for layout, lazy in layouts(frame, rng):
            kwargs = {"by": str(rng.choice(["month", "year"])), "end_only": bool(rng.random() < 0.5),
                      "reference": None if rng.random() < 0.7 else float(rng.choice([2.5, -40.0])),
                      "skipna": bool(rng.random() < 0.7), "order": str(rng.choice(["sorted", "given"]))}
            result = ombrisk.panel_change(lazy, **kwargs)
            assert result.npartitions == lazy.npartitions
            assigned, warned = spans_warned(lambda: lazy.assign(change=result).compute())
            plain = lazy.compute()
            expected, expected_warned = spans_warned(lambda: ombrisk.panel_change(plain, **kwargs))
            assert assigned.index.equals(plain.index), layout
            assert bits(assigned["change"]) == bits(expected), (layout, kwargs)
            assert warned == expected_warned, (layout, kwargs)


def test_a_halt_of_a_year_across_partitions_is_one_period():
    # A halted from March 2020 to March 2021, its two Marches in two partitions
    # with B's rows between: one period of the library's, measured from February 2020.
    frame = pd.DataFrame({"symbol": ["A", "A", "B", "B", "A", "A"],
                          "date": pd.to_datetime(["2020-02-28", "2020-03-02", "2020-06-30", "2020-07-31",
                                                  "2021-03-01", "2021-03-31"]),
                          "value": [100.0, 90.0, 5.0, 6.0, 70.0, 50.0]})
    lazy = dd.from_pandas(frame, npartitions=3, sort=False)
    with dask.config.set(scheduler="synchronous"), \
            pytest.warns(ombrisk.PeriodSpansYearsWarning, match="partitions 0 and 2 are one period of March from 2020"):
        got = lazy.assign(change=ombrisk.panel_change(lazy)).compute()["change"]
    with pytest.warns(ombrisk.PeriodSpansYearsWarning, match="March from 2020 to 2021"):
        expected = ombrisk.panel_change(frame)
    assert bits(got) == bits(expected)
    assert got.tolist()[4:] == [-50.0, -50.0] and got[1] == -50.0


def test_no_row_is_shuffled_unless_the_instrument_is_the_index():
    frame = dd.from_pandas(generated(np.random.default_rng(1)), npartitions=4, sort=False)
    moved = ("shuffle", "set_index", "set_partitions", "sort_index", "partitioning_index", "repartition")
    layers = list(ombrisk.panel_change(frame).dask.layers)
    assert any("ombrisk-figures" in name for name in layers)
    assert not [name for name in layers if any(word in name for word in moved)], layers
    # Indexed by instrument with known divisions: each partition on its own.
    indexed = frame.dropna(subset=["symbol"]).set_index("symbol")
    assert indexed.known_divisions
    before = set(indexed.dask.layers)
    added = [name for name in ombrisk.panel_change(indexed).dask.layers if name not in before]
    assert len(added) == 1 and added[0].startswith("_pandas_panel"), added


def test_each_partition_is_read_once():
    # Unpersisted input (files, say): the pass that finds the shared groups,
    # the walk and the placing all take the one reading of each partition.
    frame = generated(np.random.default_rng(2))
    reads = []

    def read(k, rows):
        reads.append(k)
        return rows

    pieces = np.array_split(np.arange(len(frame)), 3)
    lazy = dd.from_delayed([dask.delayed(read)(k, frame.iloc[rows]) for k, rows in enumerate(pieces)],
                           meta=frame.iloc[:0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ombrisk.PeriodSpansYearsWarning)  # the generated panel's halts
        with dask.config.set(scheduler="synchronous"):
            got = lazy.assign(change=ombrisk.panel_change(lazy)).compute()
        expected = ombrisk.panel_change(frame)
    assert sorted(reads) == [0, 1, 2]
    assert bits(got["change"]) == bits(expected)


def test_a_users_own_thread_keeps_no_buffers():
    # Buffers kept between tasks would stay in the user's process for good.
    from ombrisk import _dask_panel
    lazy = dd.from_pandas(generated(np.random.default_rng(3)), npartitions=3, sort=False)
    with dask.config.set(scheduler="synchronous"), warnings.catch_warnings():
        warnings.simplefilter("ignore", ombrisk.PeriodSpansYearsWarning)
        assert len(lazy.assign(change=ombrisk.panel_change(lazy)).compute()) == len(lazy)
    assert not getattr(_dask_panel._buffers, "kept", None)


@pytest.mark.parametrize("by_year", [0, 1])
def test_calendar_numbers_end_periods_where_the_library_does(by_year):
    # Serials over the library's range, many near midnight and the reform.
    rng = np.random.default_rng(by_year)
    whole = np.sort(np.r_[rng.integers(-2415019, 2958465, 20000), -115860 + np.arange(-40, 40),
                          np.arange(-400, 400) * 15])
    serials = np.sort(whole + rng.choice([0.0, 0.5, 0.9999999999, 1 - 2.0**-40], len(whole)))
    ids = _dask_panel._period_ids(serials, by_year)
    keys = ids if by_year else ids % 12
    assert (np.diff(ids) >= 0).all()
    assert (library_ends(serials, by_year) == np.r_[keys[1:] != keys[:-1], True]).all()


@pytest.mark.parametrize("symbols", [["A", "B", "C", "D"], ["A", "A", "A", "A"], ["A", "B", "A", "C"]])
def test_a_bad_date_is_named_by_partition_and_position(symbols):
    # Groups alone in their partition, one group across both, and both in one partition.
    frame = pd.DataFrame({"symbol": symbols, "date": pd.to_datetime(["2024-01-31", "2024-02-29", "2024-03-29", None]),
                          "value": [1.0, 2.0, 3.0, 4.0]})
    lazy = dd.from_pandas(frame, npartitions=2, sort=False)
    with dask.config.set(scheduler="synchronous"):
        with pytest.raises(ValueError, match=r"partition 1.*\[1\] \(NaT\) is NaT"):
            ombrisk.panel_change(lazy).compute()


@pytest.mark.parametrize("whole", [True, False], ids=["instrument in one partition", "instrument across partitions"])
def test_a_period_across_years_is_warned_of_on_the_client(whole):
    # Worked out on a worker process, the warning comes to the client that computes.
    distributed = pytest.importorskip("distributed")
    frame = pd.DataFrame({"symbol": ["B", "A", "A", "A", "B"],
                          "date": pd.to_datetime(["2020-01-31", "2020-02-28", "2020-03-02", "2021-03-31", "2020-02-28"]),
                          "value": [1.0, 100.0, 90.0, 50.0, 2.0]})
    frame = frame.sort_values(["symbol", "date"] if whole else "date", kind="stable")
    lazy = dd.from_pandas(frame, npartitions=2 if whole else 3, sort=False)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            got = lazy.assign(change=ombrisk.panel_change(lazy)).compute()
            for _ in range(100):  # the warning comes as an event of its own, maybe after the result
                if seen:
                    break
                time.sleep(0.05)
    assert [str(w.message).split(":")[0] for w in seen] == [
        "the rows of symbol 'A' in %s are one period of March from 2020 to 2021"
        % ("partition 0" if whole else "partitions 1 and 2")]
    assert seen[0].category is ombrisk.PeriodSpansYearsWarning
    assert got.loc[got["symbol"] == "A", "change"].tolist() == [0.0, -50.0, -50.0]
