import os
import struct

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402

import ombrisk._library  # noqa: E402

# The source tree: the one the package was built from, else this file's.
REPO = ombrisk._library.SOURCE_TREE or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def bits(x):
    """The 64 bits of each double, so that NaN and -0.0 compare exactly."""
    a = np.ascontiguousarray(x, dtype=np.float64)
    return a.view(np.uint64).tolist()


def double(hex_bits):
    return struct.unpack("<d", struct.pack("<Q", hex_bits))[0]


@pytest.fixture(scope="session")
def prices():
    """The bundled sample: daily closes from 2015 to 2024."""
    frame = pd.read_csv(os.path.join(REPO, "examples", "prices.csv"), parse_dates=["date"], index_col="date")
    return frame["close"]
