#!/usr/bin/env python3
"""Monthly changes of a short price series through the Ombrisk library, from
Python's standard library alone (ctypes and array).

    python3 monthly_changes.py [--library PATH]

Without --library it takes OMBRISK_LIBRARY, then whatever ctypes finds
(libombrisk.so, Ombrisk.dll)."""
import argparse
import ctypes
import ctypes.util
import datetime
import os
import sys
from array import array

NO_VALUE = 3.4e38  # OMBRISK_NO_VALUE: a period with a zero or NaN divisor
EPOCH = datetime.date(1899, 12, 30)  # serial day 0

DoubleArray = ctypes.POINTER(ctypes.c_double)


def load(path):
    path = path or os.environ.get("OMBRISK_LIBRARY") or ctypes.util.find_library("ombrisk") \
        or ctypes.util.find_library("Ombrisk")
    if not path:
        sys.exit("cannot find the Ombrisk library: pass --library PATH or set OMBRISK_LIBRARY")
    lib = ctypes.CDLL(path)  # cdecl, on Windows too
    lib.Ombrisk.argtypes = [DoubleArray, DoubleArray, DoubleArray, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]
    lib.Ombrisk.restype = None
    lib.Ombrisk2.argtypes = lib.Ombrisk.argtypes + [ctypes.c_double]
    lib.Ombrisk2.restype = None
    return lib


def as_pointer(values):
    address, _ = values.buffer_info()
    return ctypes.cast(address, DoubleArray)


def monthly_changes(lib, days, prices):
    """The relative change of every calendar month, at each month's last entry."""
    dates = array("d", [float((day - EPOCH).days) for day in days])
    values = array("d", prices)
    results = array("d", [float("nan")] * len(days))
    lib.Ombrisk(as_pointer(dates), as_pointer(values), as_pointer(results), len(days), 0, 1)
    return [(day, figure) for day, figure, next_day in zip(days, results, days[1:] + [None])
            if next_day is None or next_day.month != day.month]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of libombrisk.so or Ombrisk.dll")
    lib = load(parser.parse_args().library)
    d = datetime.date
    days = [d(2024, 1, 2), d(2024, 1, 31), d(2024, 2, 15), d(2024, 2, 29), d(2024, 3, 28), d(2024, 4, 30)]
    prices = [100.0, 110.0, 99.0, 121.0, 0.0, 5.0]
    for day, figure in monthly_changes(lib, days, prices):
        print(f"{day:%Y-%m} {'NA' if figure == NO_VALUE else f'{figure:8.2f}'}")


if __name__ == "__main__":
    main()
