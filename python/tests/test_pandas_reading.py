"""Row order, stamps near midnight and NaN values, read as pandas' resample reads them."""
import numpy as np
import pandas as pd
import pytest
from conftest import bits, month_ends, pandas_line

import ombrisk


def minute_bars(days, tz=None, seed=4):
    """One-minute bars around the clock, so that months end at 23:59."""
    index = pd.date_range("2023-10-01", periods=days * 1440, freq="min", tz=tz)
    rng = np.random.default_rng(seed)
    return pd.Series(100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.0005, len(index)))), index=index, name="price")


def business_days(seed=5):
    """Twenty years of business days with gaps of a few days."""
    index = pd.bdate_range("2001-01-01", "2020-12-31")
    rng = np.random.default_rng(seed)
    index = index[rng.random(len(index)) > 0.1]
    return pd.Series(50.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, len(index)))), index=index)


@pytest.mark.parametrize("make", [
    business_days,
    lambda: minute_bars(120, "Europe/Berlin"),
    lambda: minute_bars(120, "America/New_York"),
], ids=["business days", "Europe/Berlin", "America/New_York"])
@pytest.mark.parametrize("shuffle", ["sorted", "shuffled", "descending"])
def test_month_ends_are_the_pandas_line_in_any_row_order(make, shuffle):
    series = make()
    if shuffle == "shuffled":
        series = series.sample(frac=1.0, random_state=9)
    elif shuffle == "descending":
        series = series.iloc[::-1]
    ours = month_ends(series, ombrisk.series_change(series, end_only=True))
    line = pandas_line(series)
    assert list(ours.index[1:]) == list(line.index)
    assert bits(ours.iloc[1:]) == bits(line)


def test_figures_go_back_onto_the_callers_rows():
    series = business_days()
    shuffled = series.sample(frac=1.0, random_state=2)
    ours = ombrisk.series_change(shuffled)
    assert ours.index.equals(shuffled.index)
    assert bits(ours.sort_index()) == bits(ombrisk.series_change(series))


def test_rows_of_one_stamp_keep_their_given_order():
    # Two rows on 31 January: the later one in the given order closes January.
    index = pd.DatetimeIndex(["2024-02-29", "2024-01-31", "2024-01-02", "2024-01-31"])
    series = pd.Series([30.0, 11.0, 10.0, 12.0], index=index)
    january = (12.0 / 10.0 - 1.0) * 100.0
    assert bits(ombrisk.series_change(series)) == bits([150.0, january, january, january])
    assert bits(ombrisk.series_change(series, end_only=True)) == bits([150.0, np.nan, np.nan, january])
    assert series.resample("M").last().tolist() == [12.0, 30.0]


def test_order_given_is_the_librarys_reading():
    # Descending: every row is a period of its own, measured from the row before.
    index = pd.DatetimeIndex(["2024-03-15", "2024-02-15", "2024-01-15"])
    series = pd.Series([100.0, 50.0, 25.0], index=index)
    assert bits(ombrisk.series_change(series, order="given")) == bits([0.0, -50.0, -50.0])
    assert bits(ombrisk.series_change(series)) == bits([100.0, 100.0, 0.0])
    assert bits(ombrisk.series_change(series, order="given")) == \
        bits(ombrisk.change(series.index, series.to_numpy()))


@pytest.mark.parametrize("tz", [None, "Europe/Berlin", "America/New_York"])
def test_a_stamp_keeps_its_calendar_day(tz):
    # What PeriodIndex.to_timestamp(how="end") gives: 23:59:59.999999999.
    ends = pd.period_range("2020-01", periods=14, freq="M").to_timestamp(how="end")
    assert ends[0] == pd.Timestamp("2020-01-31 23:59:59.999999999")
    if tz:
        ends = ends.tz_localize(tz)
    series = pd.Series(np.linspace(100.0, 150.0, len(ends)), index=ends)
    ours = month_ends(series, ombrisk.series_change(series, end_only=True))
    assert list(ours.index) == list(pd.period_range("2020-01", periods=14, freq="M"))
    assert bits(ours.iloc[1:]) == bits(pandas_line(series))
    table = ombrisk.table(series)
    assert table.loc[2020, "Jan"] == 0.0 and not table.loc[2020].isna().any()


def test_the_last_nanosecond_of_a_year_and_of_9999():
    stamps = np.array(["2020-12-31T23:59:59.999999999", "2021-01-01T00:00:00"], dtype="M8[ns]")
    assert bits(ombrisk.change(stamps, [1.0, 2.0], by="year")) == bits([0.0, 100.0])
    last = np.array(["9999-12-01", "9999-12-31T23:59:59.999999"], dtype="M8[us]")
    series = pd.Series([1.0, 2.0], index=pd.Index(last.astype(object)))
    periods = ombrisk.periods(series)
    assert [str(p) for p in periods.index] == ["9999-12"] and periods["change"].tolist() == [100.0]


def nan_month_ends():
    """Daily closes in which NaN falls on month ends, and all of March 2021 is NaN."""
    index = pd.date_range("2021-01-01", "2021-06-30", freq="D")
    rng = np.random.default_rng(6)
    values = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.01, len(index))))
    series = pd.Series(values, index=index)
    series[["2021-01-31", "2021-01-30", "2021-04-30"]] = np.nan
    series["2021-03"] = np.nan
    return series


def test_nan_is_left_out_as_resample_last_leaves_it():
    series = nan_month_ends()
    ours = ombrisk.series_change(series, end_only=True)
    assert ours[series.isna()].isna().all()  # rows whose value is NaN get NaN
    ours = month_ends(series, ours)
    line = pandas_line(series)
    # March has no valid value: no figure, and April is measured from February,
    # as pandas' pct_change is after it fills March forward (and gives March 0).
    assert "2021-03" not in [str(p) for p in ours.index] and line["2021-03"] == 0.0
    assert bits(ours.iloc[1:]) == bits(line.drop(pd.Period("2021-03", "M")))
    closes = series.dropna().resample("M").last().to_period()
    april, february = closes[pd.Period("2021-04", "M")], closes[pd.Period("2021-02", "M")]
    assert bits([ours[pd.Period("2021-04", "M")]]) == bits([(april / february - 1.0) * 100.0])


def test_nan_every_entry_and_the_librarys_reading():
    series = nan_month_ends()
    every = ombrisk.series_change(series)
    valid = series.notna()
    assert every[~valid].isna().all()
    assert bits(every[valid]) == bits(ombrisk.series_change(series[valid]))
    # skipna=False: January's NaN close gives January NaN, and February no figure.
    plain = ombrisk.series_change(series, skipna=False)
    library = ombrisk.change(series.index, series.to_numpy())
    assert bits(plain) == bits(np.where(library == ombrisk.NO_VALUE, np.nan, library))
    assert plain["2021-01"].isna().all() and plain["2021-02"].isna().all()


def test_nan_in_periods_and_table():
    series = nan_month_ends()
    periods = ombrisk.periods(series)
    assert [str(p) for p in periods.index] == ["2021-01", "2021-02", "2021-04", "2021-05", "2021-06"]
    assert periods.loc["2021-01", "date"] == pd.Timestamp("2021-01-29")
    assert periods["follows"].tolist() == [False, True, False, True, True]
    t, marks = ombrisk.table(series, marks=True)
    assert marks.loc[2021].tolist() == ["*", "", "nan", "*", "", ""] + ["none"] * 6 + ["*"]
    assert t.loc[2021, "Mar"] != t.loc[2021, "Mar"]


# Year-end rows: one December period of four years, one figure on each row.
F = (120.0 / 100.0 - 1.0) * 100.0
YEAR_ENDS = pd.Series([100.0, 110.0, 115.0, 120.0],
                      index=pd.DatetimeIndex(["2020-12-31", "2021-12-31", "2022-12-30", "2023-12-29"]))


@pytest.mark.parametrize("call, figure", [
    (ombrisk.series_change, lambda r: r.tolist() == [F] * 4),
    (ombrisk.periods, lambda r: r["change"].tolist() == [F]),
    (ombrisk.table, lambda r: r.at[2023, "Dec"] == F),
    (lambda s: ombrisk.panel_change(pd.DataFrame({"symbol": ["A"] * 4 + ["B"], "date": list(s.index) + [s.index[0]],
                                                  "value": list(s) + [1.0]})),
     lambda r: r.tolist() == [F] * 4 + [0.0]),
], ids=["series_change", "periods", "table", "panel_change"])
def test_a_month_across_whole_years_warns_and_keeps_its_figure(call, figure):
    with pytest.warns(ombrisk.PeriodSpansYearsWarning, match="are one period of December from 2020 to 2023") as seen:
        result = call(YEAR_ENDS)
    assert len(seen) == 1 and issubclass(ombrisk.PeriodSpansYearsWarning, UserWarning) and figure(result)


@pytest.mark.parametrize("index, by", [
    (pd.DatetimeIndex(["2020-01-01", "2020-01-31", "2020-02-01", "2021-03-01"]), "month"),  # a gap, not one period
    (pd.DatetimeIndex(["2020-12-31", "2021-12-31", "2022-12-30"]), "year"),
])
def test_no_warning_where_no_month_spans_years(index, by, recwarn):
    series = pd.Series(np.arange(1.0, len(index) + 1), index=index)
    ombrisk.series_change(series, by=by)
    ombrisk.panel_change(pd.DataFrame({"symbol": "A", "date": index, "value": series.to_numpy()}), by=by)
    assert not [w for w in recwarn if issubclass(w.category, ombrisk.PeriodSpansYearsWarning)]


@pytest.mark.parametrize("call", [
    lambda s: ombrisk.series_change(s, order="given"),
    lambda s: ombrisk.panel_change(pd.DataFrame({"symbol": "A", "date": s.index, "value": s.to_numpy()}),
                                   order="given"),
], ids=["series_change", "panel_change"])
def test_a_month_that_goes_back_a_year_and_returns_warns(call):
    # As given, one January period: its first and last rows are of 2021, the middle one of 2020.
    series = pd.Series([1.0, 2.0, 3.0, 4.0],
                       index=pd.to_datetime(["2020-03-10", "2021-01-20", "2020-01-08", "2021-01-14"]))
    with pytest.warns(ombrisk.PeriodSpansYearsWarning, match="one period of January from 2020 to 2021"):
        result = call(series)
    assert result.tolist() == [0.0, 300.0, 300.0, 300.0]


def test_a_halted_instrument_is_named_in_the_warning():
    # March 2020, halted, March 2021: one March period, measured from February 2020.
    frame = pd.DataFrame({"symbol": ["A", "A", "B", "B", "B"], "value": [5.0, 10.0, 10.0, 10.0, 5.0],
                          "date": pd.to_datetime(["2020-01-31", "2020-01-31", "2020-02-28", "2020-03-02",
                                                  "2021-03-31"])})
    with pytest.warns(ombrisk.PeriodSpansYearsWarning,
                      match=r"rows of symbol 'B' at frame.iloc\[3\] to frame.iloc\[4\] are one period of March "
                            "from 2020 to 2021"):
        result = ombrisk.panel_change(frame)
    assert result.tolist() == [100.0, 100.0, 0.0, -50.0, -50.0]
