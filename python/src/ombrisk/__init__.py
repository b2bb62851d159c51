"""Monthly and yearly change figures of dated series, from the Ombrisk library.

    import ombrisk
    ombrisk.series_change(prices)             # a Series with a DatetimeIndex
    ombrisk.table(prices)                     # years by months, as the program's --table
    ombrisk.panel_change(frame)               # many instruments, pandas or Dask

The library is found by itself (see ombrisk.library_path()); OMBRISK_LIBRARY
names it explicitly.
"""
from ._core import NO_VALUE, change, series_change, to_serial
from ._library import LibraryNotFound, library_path
from ._panel import panel_change
from ._table import heatmap, table

__version__ = "1.0.0"
__all__ = ["NO_VALUE", "change", "series_change", "to_serial", "table", "heatmap", "panel_change",
           "library_path", "LibraryNotFound"]
