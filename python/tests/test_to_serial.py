import datetime

import numpy as np
import pandas as pd
import pytest
from conftest import bits

import ombrisk

NS_PER_DAY = 86_400_000_000_000
DAYS_1899_TO_1970 = 25569


def plain_serial(ns_since_1970):
    """The rule with Python's exact integers: floor days, nanoseconds into the
    day, the quotient rounded once, then the sum."""
    days, ns = divmod(ns_since_1970 + DAYS_1899_TO_1970 * NS_PER_DAY, NS_PER_DAY)
    return float(days) + float(ns) / 86400000000000.0


@pytest.mark.parametrize("instant, serial", [
    ("1899-12-30", 0.0),
    ("1899-12-31", 1.0),
    ("1900-01-01", 2.0),
    ("1899-12-29 18:00", -0.25),
    ("2005-01-01 18:00", 38353.75),
    ("1582-10-15", -115858.0),
    ("2262-04-11", float((datetime.date(2262, 4, 11) - datetime.date(1899, 12, 30)).days)),
])
def test_known_instants(instant, serial):
    assert bits([ombrisk.to_serial(np.datetime64(instant, "ns" if instant > "1678" else "s"))]) == bits([serial])


def test_the_rule_bit_for_bit_on_random_nanoseconds():
    # datetime64[ns] covers 1677 to 2262: all of int64 but NaT.
    rng = np.random.default_rng(11)
    lo, hi = np.iinfo(np.int64).min + 1, np.iinfo(np.int64).max
    ns = np.concatenate([rng.integers(lo, hi, 20000, dtype=np.int64),
                         rng.integers(-NS_PER_DAY * 3, NS_PER_DAY * 3, 20000, dtype=np.int64),
                         np.array([lo, hi, -1, 0, 1, NS_PER_DAY - 1, -NS_PER_DAY], dtype=np.int64)])
    got = ombrisk.to_serial(ns.view("datetime64[ns]"))
    assert bits(got) == bits([plain_serial(int(t)) for t in ns])


def test_runs_within_a_day_bit_for_bit():
    # Minute bars, and the instants around midnight, on both sides of both epochs,
    # read with a stride: most instants fall in the day before them.
    minutes = np.arange(3000, dtype=np.int64) * 60_000_000_000 - 7
    starts = [-(DAYS_1899_TO_1970 + 1) * NS_PER_DAY, -NS_PER_DAY, 17 * NS_PER_DAY]
    midnights = np.arange(-3, 4, dtype=np.int64) * NS_PER_DAY
    ns = np.concatenate([s + minutes for s in starts] + [midnights + k for k in (-1, 0, 1)])
    strided = np.repeat(ns, 2)[::2]
    assert bits(ombrisk.to_serial(strided.view("datetime64[ns]"))) == bits([plain_serial(int(t)) for t in ns])


def test_the_first_bad_entry_is_named_past_the_first_block():
    dates = np.arange(1000, dtype=np.int64).view("datetime64[D]").copy()
    dates[777] = np.datetime64("NaT")
    with pytest.raises(ValueError, match=r"datetimes\[777\] \(NaT\) is NaT"):
        ombrisk.to_serial(dates)


@pytest.mark.parametrize("unit", ["us", "ms", "s", "m", "h", "D", "W"])
def test_coarser_units_agree_with_nanoseconds(unit):
    # From 15 October 1582 to the library's last day, 28 February 5874774.
    rng = np.random.default_rng(3)
    per = int(np.timedelta64(1, unit).astype("timedelta64[ns]").astype(np.int64))
    first_day, last_day = -115858 - DAYS_1899_TO_1970, 2145023242 - DAYS_1899_TO_1970
    lo = -(-first_day * NS_PER_DAY // per)
    hi = min((last_day + 1) * NS_PER_DAY // per, np.iinfo(np.int64).max)
    t = np.concatenate([rng.integers(lo, hi, 2000, dtype=np.int64), np.array([lo, hi - 1], dtype=np.int64)])
    got = ombrisk.to_serial(t.view("datetime64[%s]" % unit))
    assert bits(got) == bits([plain_serial(int(x) * per) for x in t])


def test_far_dates_in_coarse_units_without_overflow():
    # Year 100000 in days and in seconds: beyond datetime64[ns], not beyond the rule.
    days = np.array([36_000_000], dtype="datetime64[D]")
    assert bits(ombrisk.to_serial(days)) == bits([36_000_000.0 + DAYS_1899_TO_1970])
    assert bits(ombrisk.to_serial(days.astype("datetime64[s]"))) == bits([36_000_000.0 + DAYS_1899_TO_1970])
    assert bits(ombrisk.to_serial(np.array(["2024-02", "2024-03"], dtype="M8[M]"))) == \
        bits([45323.0, 45352.0])
    with pytest.raises(ValueError, match="after 28 February 5874774"):
        ombrisk.to_serial(np.array([np.iinfo(np.int64).max], dtype="datetime64[D]"))
    with pytest.raises(ValueError, match="beyond year 5874774"):
        ombrisk.to_serial(np.array([np.iinfo(np.int64).max], dtype="datetime64[Y]"))


def test_time_zones_count_in_wall_clock_time():
    index = pd.date_range("2024-03-30 18:00", periods=3, freq="D", tz="Europe/Paris")  # across the DST change
    naive = pd.date_range("2024-03-30 18:00", periods=3, freq="D")
    assert bits(ombrisk.to_serial(index)) == bits(ombrisk.to_serial(naive))
    aware = datetime.datetime(2024, 3, 31, 18, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=-5)))
    assert ombrisk.to_serial(aware) == ombrisk.to_serial(datetime.datetime(2024, 3, 31, 18, 0))


@pytest.mark.parametrize("bad, error, message", [
    ([pd.NaT], ValueError, "is NaT"),
    (np.array(["2000-01-01", "1000-01-01"], dtype="M8[D]"), ValueError, r"datetimes\[1\] .* before 15 October 1582"),
    (np.array([38383.0]), TypeError, "to_serial takes datetimes"),
    (np.array([0], dtype="M8[7m]"), ValueError, "neither a whole part of a day nor whole days"),
])
def test_refused(bad, error, message):
    with pytest.raises(error, match=message):
        ombrisk.to_serial(bad)
