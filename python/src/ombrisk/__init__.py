"""Monthly and yearly change figures of dated series, from the Ombrisk library.

    import ombrisk
    ombrisk.series_change(prices)             # a Series with a DatetimeIndex, on its own rows
    ombrisk.periods(prices)                   # one row per month, on a PeriodIndex
    ombrisk.table(prices)                     # years by months, as the program's --table
    ombrisk.panel_change(frame)               # many instruments, pandas or Dask

The pandas-facing functions read a series in date order, leave NaN values
out and put a stamp in the month of its calendar day, as pandas' resample
does; change() is the library's own reading of two arrays. The package
carries its own build of the library (see ombrisk.library_path());
OMBRISK_LIBRARY names another. A month period that spans years (one month
number across a gap of whole years) keeps its figure and gives a
PeriodSpansYearsWarning.
"""
from importlib import metadata as _metadata

try:
    import numpy  # noqa: F401
except ImportError as e:  # pragma: no cover - depends on the machine
    raise ImportError("ombrisk needs NumPy: install Debian's python3-numpy") from e
try:
    import pandas  # noqa: F401
except ImportError as e:  # pragma: no cover
    raise ImportError("ombrisk needs pandas: install Debian's python3-pandas") from e

from ._core import NO_VALUE, change, series_change, to_serial
from ._heatmap import heatmap
from ._library import LibraryNotFound, library_path
from ._panel import panel_change
from ._periods import periods
from ._table import MARKS, table
from ._walk import PeriodSpansYearsWarning

# Written once, in include/ombrisk.h; setup.py gives it to the package's metadata.
__version__ = _metadata.version("ombrisk")
__all__ = ["NO_VALUE", "MARKS", "change", "series_change", "periods", "to_serial", "table", "heatmap",
           "panel_change", "library_path", "LibraryNotFound", "PeriodSpansYearsWarning"]
