"""The package's walk against the plain one: sort with NumPy, drop NaN values,
one library call on whole arrays, bit for bit, on many generated series."""
import numpy as np
import pandas as pd
import pytest
from conftest import bits

import ombrisk
import ombrisk._walk as walk

# Generated dates leave whole-year gaps; the warning is tested on its own.
pytestmark = pytest.mark.filterwarnings("ignore::ombrisk.PeriodSpansYearsWarning")


def plain(series, by, end_only, reference, skipna, order):
    """What series_change must give, the slow and obvious way."""
    stamps = series.index.tz_localize(None) if getattr(series.index, "tz", None) is not None else series.index
    values = series.to_numpy(dtype=np.float64)
    key = series.index.asi8 if isinstance(series.index, pd.DatetimeIndex) else series.index.to_numpy()
    walk = np.argsort(key, kind="stable") if order == "sorted" else np.arange(len(series))
    if skipna:
        walk = walk[~np.isnan(values[walk])]
    if isinstance(stamps, pd.DatetimeIndex):
        days = stamps.to_numpy().astype("datetime64[D]")  # the calendar day of each stamp
        dates = (days - np.datetime64("1899-12-30")).astype(np.int64).astype(np.float64)
    else:
        dates = stamps.to_numpy(dtype=np.float64)
    walked = ombrisk.change(dates[walk], values[walk], by=by, end_only=end_only, reference=reference)
    results = np.full(len(series), np.nan)
    results[walk] = np.where(walked == ombrisk.NO_VALUE, np.nan, walked)
    return results


def generated(seed):
    """Stamps bunched on a few days across month and year ends, some repeated,
    in some order; values with NaN and zeros."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 6000))
    days = np.datetime64("2019-11-20") + rng.integers(0, int(rng.choice([3, 40, 800])), n).astype("m8[D]")
    stamps = days.astype("M8[ns]") + rng.choice([0, 1, 86_399_999_999_999], n).astype("m8[ns]")
    if rng.random() < 0.5:
        stamps = np.sort(stamps)
    values = rng.choice([1.0, 2.0, 3.0, 0.0, np.nan], n, p=[0.3, 0.3, 0.3, 0.05, 0.05])
    if rng.random() < 0.3:
        values[rng.integers(0, n, int(rng.integers(1, n + 1)))] = np.nan  # long runs of NaN
    index = pd.DatetimeIndex(stamps)
    if rng.random() < 0.3:
        index = index.tz_localize("Europe/Berlin", ambiguous="NaT", nonexistent="shift_forward")
        keep = ~index.isna()
        index, values = index[keep], values[keep]
    return pd.Series(values, index=index)


@pytest.mark.parametrize("seed", range(60))
def test_series_change_is_the_plain_walk(seed):
    series = generated(seed)
    rng = np.random.default_rng(1000 + seed)
    for _ in range(3):
        kwargs = {"by": str(rng.choice(["month", "year"])), "end_only": bool(rng.random() < 0.5),
                  "reference": None if rng.random() < 0.7 else float(rng.choice([-4.0, 2.5])),
                  "skipna": bool(rng.random() < 0.7), "order": str(rng.choice(["sorted", "given"]))}
        assert bits(ombrisk.series_change(series, **kwargs)) == bits(plain(series, **kwargs)), kwargs


@pytest.mark.parametrize("seed", range(20))
def test_periods_are_the_plain_walks_period_ends(seed):
    series = generated(seed)
    walk = np.argsort(series.index.asi8, kind="stable")
    walk = walk[~np.isnan(series.to_numpy()[walk])]
    for by in ("month", "year"):
        ends = plain(series, by, True, None, True, "sorted")[walk]  # in date order
        got = ombrisk.periods(series, by=by)["change"].to_numpy()
        assert bits(got[~np.isnan(got)]) == bits(ends[~np.isnan(ends)])


@pytest.mark.parametrize("seed", range(10))
def test_far_steps_a_block_at_a_time_are_the_plain_ones(seed):
    rng = np.random.default_rng(seed)
    dates = np.cumsum(rng.choice([0.0, 1.0, 31.0, 32.0, -40.0, 400.0], int(rng.integers(0, 300))))
    plain_far = np.flatnonzero(np.abs(np.diff(dates)) > 31.0)
    for block in (1, 7, 64, 1 << 17):
        assert walk._far_steps(dates, block).tolist() == plain_far.tolist()
