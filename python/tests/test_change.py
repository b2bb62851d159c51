import datetime

import numpy as np
import pandas as pd
import pytest
from conftest import bits

import ombrisk

# 31 January, 28 February and 1 March 2005.
SERIALS = [38383.0, 38411.0, 38412.0]
DAYS = np.array(["2005-01-31", "2005-02-28", "2005-03-01"], dtype="datetime64[D]")
PRICES = [80.0, 100.0, 150.0]


def test_no_value_is_the_library_figure():
    assert bits([ombrisk.NO_VALUE]) == [0x47EFF933C78CDFAD]
    assert bits(ombrisk.change([38383.0], [0.0])) == [0x47EFF933C78CDFAD]


@pytest.mark.parametrize("dates", [
    SERIALS,
    np.array(SERIALS, dtype=np.float32),
    np.array([38383, 38411, 38412], dtype=np.int32),
    DAYS,
    DAYS.astype("datetime64[ns]") + np.timedelta64(13, "h"),
    DAYS.astype("datetime64[s]").astype(">M8[s]"),
    pd.DatetimeIndex(DAYS),
    pd.Series(pd.DatetimeIndex(DAYS).tz_localize("America/New_York")),
    [datetime.date(2005, 1, 31), datetime.datetime(2005, 2, 28, 9, 30), pd.Timestamp("2005-03-01")],
    pd.PeriodIndex(["2005-01-31", "2005-02-28", "2005-03-01"], freq="D"),
    # A stamp's calendar day decides, however close to midnight.
    DAYS.astype("datetime64[ns]") + np.timedelta64(86_399_999_999_999, "ns"),
], ids=["serials", "float32", "int32", "datetime64[D]", "datetime64[ns]", "big-endian[s]", "DatetimeIndex",
        "tz-aware Series", "objects", "PeriodIndex", "a nanosecond before midnight"])
def test_dates_in_every_form(dates):
    assert bits(ombrisk.change(dates, PRICES)) == bits([0.0, 25.0, 50.0])


@pytest.mark.parametrize("values", [
    np.array([80, 100, 150], dtype=np.int16),
    np.array([80.0, 0.0, 100.0, 0.0, 150.0])[::2],
    np.array(PRICES, dtype=">f8"),
    pd.Series([80, 100, 150], dtype="Int64"),
], ids=["int16", "strided", "big-endian", "nullable Int64"])
def test_values_of_any_dtype_and_stride(values):
    assert bits(ombrisk.change(SERIALS, values)) == bits([0.0, 25.0, 50.0])


@pytest.mark.parametrize("kwargs, expected", [
    ({}, [0.0, 25.0, 50.0]),
    ({"reference": 40}, [0.0, 50.0, 125.0]),
    ({"end_only": True, "by": "year"}, [np.nan, np.nan, 87.5]),
    ({"reference": 0.0}, [3.4e38] * 3),
    ({"reference": -0.0, "end_only": True}, [3.4e38] * 3),
])
def test_switches(kwargs, expected):
    assert bits(ombrisk.change(SERIALS, PRICES, **kwargs)) == bits(expected)


def test_out_is_written_in_place_and_keeps_what_end_only_leaves():
    out = np.full(3, -1.0)
    assert ombrisk.change(SERIALS, [80.0, 100.0, 100.0], by="year", end_only=True, out=out) is out
    assert bits(out) == bits([-1.0, -1.0, 25.0])

    strided = np.full(6, -1.0)
    ombrisk.change(SERIALS, PRICES, end_only=True, out=strided[::2])
    assert bits(strided) == bits([0.0, -1.0, 25.0, -1.0, 50.0, -1.0])


def test_out_may_be_the_values_array():
    # Every figure from the caller's values, as if out were a new array.
    values = np.array(PRICES)
    ombrisk.change(SERIALS, values, out=values)
    assert bits(values) == bits([0.0, 25.0, 50.0])


def test_empty_series():
    assert ombrisk.change([], []).shape == (0,)


@pytest.mark.parametrize("dates, values, kwargs, error, message", [
    (SERIALS, PRICES[:2], {}, ValueError, "dates has 3 entries and values 2"),
    (np.zeros((2, 3)), np.zeros((2, 3)), {}, ValueError, "one-dimensional"),
    (38383.0, 80.0, {}, ValueError, "one-dimensional"),
    (SERIALS, PRICES, {"by": "week"}, ValueError, "by must be 'month' or 'year'"),
    (np.array(["2005-01-31", "NaT", "2005-03-01"], dtype="M8[ns]"), PRICES, {}, ValueError, r"dates\[1\] .* is NaT"),
    (np.array(["1582-10-14", "1582-10-15", "2000-01-01"], dtype="M8[D]"), PRICES, {}, ValueError,
     r"dates\[0\] \(1582-10-14\) is before 15 October 1582"),
    ([datetime.date(1500, 1, 1)] * 3, PRICES, {}, ValueError, r"dates\[0\] .* before 15 October 1582"),
    (np.array([0, 0, 2**62], dtype="M8[D]"), PRICES, {}, ValueError, r"dates\[2\] .* after 28 February 5874774"),
    (np.array([0, 1, 2], dtype="M8[ps]"), PRICES, {}, ValueError, "finer than nanoseconds"),
    (SERIALS, ["80", "100", "150"], {}, TypeError, "values must be real numbers"),
    (SERIALS, [80.0, None, 150.0], {}, TypeError, "NoneType"),
    (SERIALS, [True, False, True], {}, TypeError, "bool"),
    (SERIALS, np.array([1j, 2j, 3j]), {}, TypeError, "complex"),
    (["2005-01-31"] * 3, PRICES, {}, TypeError, "dates must be serial numbers or datetimes"),
    (SERIALS, PRICES, {"reference": "40"}, TypeError, "reference must be a real number"),
    (SERIALS, PRICES, {"out": np.zeros(3, dtype=np.float32)}, TypeError, "out must be a float64"),
    (SERIALS, PRICES, {"out": np.zeros(4)}, ValueError, "out must be one-dimensional with 3 entries"),
    (SERIALS, PRICES, {"out": np.zeros(3, dtype=">f8")}, ValueError, "byte order"),
    (SERIALS, PRICES, {"end_only": 1}, TypeError, "end_only must be True or False"),
    ([pd.Timestamp("2005-01-31", tz="Europe/Berlin"), pd.Timestamp("2005-02-28", tz="Europe/Berlin"),
      pd.Timestamp("2005-03-01", tz="America/New_York")], PRICES, {}, ValueError,
     r"dates\[2\] .* is in time zone America/New_York, dates\[0\] in Europe/Berlin"),
    ([datetime.datetime(2005, 1, 31), datetime.datetime(2005, 2, 28, tzinfo=datetime.timezone.utc),
      datetime.datetime(2005, 3, 1)], PRICES, {}, ValueError, r"dates\[1\] .* is in time zone UTC, dates\[0\] in none"),
])
def test_bad_input_raises(dates, values, kwargs, error, message):
    with pytest.raises(error, match=message):
        ombrisk.change(dates, values, **kwargs)


def test_more_entries_than_the_library_takes():
    # Views of one element: nothing of their 2**31 entries is allocated.
    n = 2**31
    dates = np.broadcast_to(np.float64(38383.0), (n,))
    with pytest.raises(ValueError, match="at most 2\\*\\*31 - 1"):
        ombrisk.change(dates, dates)


def test_bad_input_leaves_out_alone():
    out = np.full(3, -1.0)
    with pytest.raises(ValueError):
        ombrisk.change(np.array(["2005-01-31", "NaT", "2005-03-01"], dtype="M8[ns]"), PRICES, out=out)
    assert bits(out) == bits([-1.0] * 3)


def test_serials_keep_the_library_rule_near_midnight():
    # 10 microseconds before 1 January 2005: as a serial the library counts it
    # as that day, as a stamp it stays in its own day, 31 December 2004.
    stamps = np.array(["2004-12-31T12:00", "2004-12-31T23:59:59.99999"], dtype="M8[ns]")
    serials = ombrisk.to_serial(stamps)
    assert bits(ombrisk.change(serials, [1.0, 2.0], by="year")) == bits([0.0, 100.0])
    assert bits(ombrisk.change(stamps, [1.0, 2.0], by="year")) == bits([100.0, 100.0])


def test_series_change_maps_no_value_to_nan():
    index = pd.DatetimeIndex(["2005-01-31", "2005-02-28", "2005-03-01", "2005-03-02"])
    series = pd.Series([0.0, 100.0, 150.0, 160.0], index=index, name="close")
    result = ombrisk.series_change(series)
    assert result.index.equals(index) and result.name == "close"
    march = (160.0 / 100.0 - 1.0) * 100.0
    assert bits(result) == bits([np.nan, np.nan, march, march])
    assert bits(ombrisk.series_change(series, end_only=True, reference=10.0)) == \
        bits([0.0, 1000.0, np.nan, 600.0])


def test_series_change_takes_a_serial_index():
    series = pd.Series(PRICES, index=pd.Index(SERIALS))
    assert bits(ombrisk.series_change(series)) == bits([0.0, 25.0, 50.0])


@pytest.mark.parametrize("series, error, message", [
    (pd.Series(PRICES), TypeError, "needs a DatetimeIndex.*not RangeIndex .set the dates as the index first"),
    (pd.Series(dtype=object), TypeError, "needs a DatetimeIndex.*with no entries"),
    (pd.Series(PRICES, index=[20200131, 20200229, 20200331]), ValueError,
     r"index\[0\] \(20200131\) is beyond 31 December 9999.*YYYYMMDD"),
    (pd.Series(PRICES, index=[38383.0, np.nan, 38412.0]), ValueError, r"index\[1\] \(nan\) is NaN"),
    (pd.Series(PRICES, index=[38383.0, 38411.0, np.inf]), ValueError, r"index\[2\] \(inf\) is infinite"),
    (pd.Series(PRICES, index=pd.DatetimeIndex(["2005-01-31", "NaT", "2005-03-01"])), ValueError,
     r"index\[1\] \(NaT\) is NaT"),
    (pd.Series(PRICES, index=pd.Index([pd.Timestamp("2005-01-31", tz="Europe/Berlin"), pd.Timestamp("2005-02-28"),
                                       pd.Timestamp("2005-03-01")], dtype=object)), ValueError,
     r"index\[1\] .* in time zone none, index\[0\] in Europe/Berlin"),
    (pd.Series(["a", "b", "c"], index=pd.DatetimeIndex(DAYS)), TypeError, "series must be real numbers"),
    (PRICES, TypeError, "series must be a pandas Series, not list"),
    (pd.Series(["80", "100", "150"], index=pd.DatetimeIndex(DAYS)), TypeError, r"pd.to_numeric\(series\)"),
    (pd.Series(PRICES, index=pd.DatetimeIndex(DAYS), dtype=object), TypeError, r"object dtype.*pd.to_numeric"),
    (pd.Series(PRICES, index=DAYS.astype(str)), TypeError,
     r"index holds strings \('2005-01-31', ...\).*pd.to_datetime"),
])
def test_series_change_refuses(series, error, message):
    with pytest.raises(error, match=message):
        ombrisk.series_change(series)


@pytest.mark.parametrize("call", [ombrisk.series_change, ombrisk.periods, ombrisk.table])
def test_a_frame_is_pointed_to_apply_or_panel_change(call):
    frame = pd.DataFrame({"close": PRICES}, index=pd.DatetimeIndex(DAYS))
    with pytest.raises(TypeError, match=r"not a DataFrame.*frame.apply\(ombrisk.series_change\).*panel_change"):
        call(frame)


@pytest.mark.parametrize("reference", [0.0, -0.0, np.inf, -np.inf, np.nan])
def test_a_reference_without_figures_is_refused(reference):
    series = pd.Series(PRICES, index=pd.DatetimeIndex(DAYS))
    frame = pd.DataFrame({"symbol": "A", "date": series.index, "value": PRICES})
    for call in (lambda: ombrisk.series_change(series, reference=reference),
                 lambda: ombrisk.periods(series, reference=reference),
                 lambda: ombrisk.panel_change(frame, reference=reference)):
        with pytest.raises(ValueError, match="reference must be a finite nonzero number"):
            call()


@pytest.mark.parametrize("kwargs, error, message", [
    ({"end_only": "yes"}, TypeError, "end_only must be True or False"),
    ({"skipna": None}, TypeError, "skipna must be True or False"),
    ({"order": "date"}, ValueError, "order must be 'sorted' or 'given'"),
])
def test_switches_are_checked(kwargs, error, message):
    with pytest.raises(error, match=message):
        ombrisk.series_change(pd.Series(PRICES, index=pd.DatetimeIndex(DAYS)), **kwargs)


@pytest.mark.parametrize("index", [
    pd.PeriodIndex(["2005-01", "2005-02", "2005-03"], freq="M"),
    pd.Index([datetime.date(2005, 1, 31), datetime.date(2005, 2, 28), datetime.date(2005, 3, 1)]),
    pd.DatetimeIndex(DAYS).tz_localize("Europe/Berlin"),
], ids=["PeriodIndex", "datetime.date", "tz-aware"])
def test_series_change_takes_periods_and_dates(index):
    assert bits(ombrisk.series_change(pd.Series(PRICES, index=index))) == bits([0.0, 25.0, 50.0])


def test_month_ends_bit_identical_to_the_pandas_idiom(prices):
    # Month-end closes, pct_change: the same three operations in the same order.
    ours = ombrisk.series_change(prices, end_only=True).dropna()
    idiom = (prices.resample("M").last().pct_change() * 100.0).dropna()
    assert bits(ours.to_numpy()[1:]) == bits(idiom.to_numpy())
    # The first month from its own first value, which pandas leaves NaN.
    january = prices["2015-01"]
    assert bits(ours.to_numpy()[:1]) == bits([(january.iloc[-1] / january.iloc[0] - 1.0) * 100.0])
