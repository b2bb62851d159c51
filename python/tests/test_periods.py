import csv
import io
import os

import numpy as np
import pandas as pd
import pytest
from conftest import REPO, bits, run_program

import ombrisk


def program_periods(csv_path, *args):
    return list(csv.reader(io.StringIO(run_program("--periods", *args, csv_path))))


@pytest.mark.parametrize("by", ["month", "year"])
def test_the_programs_periods(prices, by):
    rows = program_periods(os.path.join(REPO, "examples", "prices.csv"), "--by", by)
    assert rows[0] == ["period", "date", "close", "change"]
    ours = ombrisk.periods(prices, by=by)
    assert [str(p) for p in ours.index] == [r[0] for r in rows[1:]]
    assert [d.strftime("%Y-%m-%d") for d in ours["date"]] == [r[1] for r in rows[1:]]
    assert bits(ours["value"]) == bits([float(r[2]) for r in rows[1:]])
    assert bits(ours["change"]) == bits([np.nan if r[3] == "NA" else float(r[3]) for r in rows[1:]])


def test_shape_and_follows():
    index = pd.DatetimeIndex(["2019-12-31", "2020-01-15", "2020-01-31", "2020-03-31", "2021-03-01"])
    series = pd.Series([10.0, 11.0, 12.0, 0.0, 5.0], index=index, name="close")
    with pytest.warns(ombrisk.PeriodSpansYearsWarning, match="March from 2020 to 2021"):
        periods = ombrisk.periods(series)
    assert isinstance(periods.index, pd.PeriodIndex) and periods.index.freqstr == "M"
    assert periods.index.name == "period" and list(periods.columns) == ["date", "value", "change", "follows"]
    assert [str(p) for p in periods.index] == ["2019-12", "2020-01", "2021-03"]  # March 2020 runs on into 2021
    assert periods["follows"].tolist() == [False, True, False]
    assert bits(periods["change"]) == bits([0.0, (12.0 / 10.0 - 1.0) * 100.0, (5.0 / 12.0 - 1.0) * 100.0])
    assert periods.loc["2021-03", "date"] == pd.Timestamp("2021-03-01") and periods.loc["2021-03", "value"] == 5.0
    yearly = ombrisk.periods(series, by="year")
    assert [str(p) for p in yearly.index] == ["2019", "2020", "2021"]
    assert yearly["follows"].tolist() == [False, True, True]
    assert bits(yearly["change"]) == bits([0.0, -100.0, np.nan])  # 2021 is measured from 0: no figure
    assert ombrisk.periods(series.iloc[:0]).shape == (0, 4)


def test_refuses_serials_before_the_reform():
    with pytest.raises(ValueError, match=r"index\[0\] is before 15 October 1582"):
        ombrisk.periods(pd.Series([1.0, 2.0], index=[-115859.0, 0.0]))
