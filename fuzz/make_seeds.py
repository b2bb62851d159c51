#!/usr/bin/env python3
"""Writes the fuzzer's seed inputs into fuzz/seeds: a few short series."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def seed(name, flags, offset, reference, entries):
    body = bytes([flags, offset & 0xFF]) + struct.pack("<d", reference)
    for date, value in entries:
        body += (struct.pack("<i", date) + b"\0\0\0\0") if isinstance(date, int) else struct.pack("<d", date)
        body += struct.pack("<d", value)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(body)


os.makedirs(HERE, exist_ok=True)
daily = [(38322.0 + i, 100.0 + 3 * i - (i % 7)) for i in range(100)]
seed("daily-months", 0x00, 0, 2.5, daily)
seed("daily-years-end-only", 0x03, 0, 0.0, daily)
seed("scattered", 0x04, 0, -1.0, [(i * 123457, 1.0 + i) for i in range(40)])
seed("walk-values-are-results", 0x18, 0, 3.0, [(1000 + 37 * i, 50.0 - i) for i in range(60)])
seed("walk-dates-overlap-results", 0x38, -5, 1.0, [(i * 640, 2.0 * i) for i in range(60)])
# Ombrisk2 with a zero or NaN reference and null values (an odd offset byte).
seed("null-values-zero-reference", 0x00, 1, 0.0, daily)
seed("null-values-nan-reference", 0x06, 3, float("nan"), [(38000 + 31 * i, 1.0) for i in range(300)])
seed("hostile", 0x83, 3, float("nan"),
     [(float("nan"), 1.0), (float("inf"), 0.0), (-1e300, float("inf")), (38000.5, -0.0), (3e9, 5e-324)])
