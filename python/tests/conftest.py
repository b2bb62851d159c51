import os
import struct
import subprocess

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402

import ombrisk._library as library  # noqa: E402

# The source tree these tests belong to.
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.path.join(REPO, "build", "native", "bin", "ombrisk")


def run_program(*args):
    """The ombrisk program's standard output for these arguments, without colour."""
    assert os.path.isfile(PROGRAM), "build the native preset first: " + PROGRAM
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True, check=True,
                          env=dict(os.environ, NO_COLOR="1"), timeout=60).stdout


def bits(x):
    """The 64 bits of each double, so that NaN and -0.0 compare exactly."""
    a = np.ascontiguousarray(x, dtype=np.float64)
    return a.view(np.uint64).tolist()


def double(hex_bits):
    return struct.unpack("<d", struct.pack("<Q", hex_bits))[0]


def library_ends(serials, by_year):
    """Where the library itself ends a period in a run of serials: the entries
    that Ombrisk writes with periodEndOnly (values of 1 make every figure 0)."""
    serials = np.ascontiguousarray(serials, dtype=np.float64)
    results = np.full(len(serials), np.nan)
    library.call(serials, np.ones(len(serials)), results, int(by_year), True, None)
    return ~np.isnan(results)


def month_ends(series, figures):
    """The figures at each calendar month's last row in date order, by month."""
    frame = pd.DataFrame({"figure": figures.to_numpy()}, index=series.index)
    frame = frame.dropna()
    stamps = frame.index.tz_localize(None) if getattr(frame.index, "tz", None) is not None else frame.index
    return pd.Series(frame["figure"].to_numpy(), index=stamps.to_period("M")).sort_index()


def pandas_line(series):
    """The pandas line for month-end changes, without its first month (NaN), on
    the months that have rows (for stamps at 23:59:59.999999999 resample adds
    an empty month after the last)."""
    months = series.resample("M")
    line = months.last().pct_change() * 100.0
    line = line[months.size() > 0]
    line.index = (line.index.tz_localize(None) if line.index.tz is not None else line.index).to_period("M")
    return line.iloc[1:]


@pytest.fixture(scope="session")
def prices():
    """The bundled sample: daily closes from 2015 to 2024."""
    frame = pd.read_csv(os.path.join(REPO, "examples", "prices.csv"), parse_dates=["date"], index_col="date")
    return frame["close"]
