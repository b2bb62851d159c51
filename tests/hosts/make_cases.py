#!/usr/bin/env python3
"""Writes cases.txt, the table of calls that the Pascal and C# hosts replay.

Each case names its periods by hand (runs of entry numbers, worked out from
the calendar below, not by the library), and the figures follow from the
formula in IEEE double arithmetic, which Python's floats are:
    Ombrisk:  (values[end] / base - 1) * 100
    Ombrisk2: (values[end] - base) / reference * 100
with base = values[start - 1], or values[0] for the first period, and the
no-value figure where the divisor is +0, -0 or NaN.

    python3 tests/hosts/make_cases.py > tests/hosts/cases.txt
"""
import datetime
import math
import struct

NO_VALUE = 3.4e38
FILL = -7777.0  # what the hosts put in results before a call
NAN = float("nan")
INF = float("inf")


def serial(y, m, d, fraction=0.0):
    return float((datetime.date(y, m, d) - datetime.date(1899, 12, 30)).days) + fraction


def bits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", x))[0]


def figures(function, values, periods, end_only, reference):
    out = [FILL] * len(values)
    for start, end in periods:
        base = values[start - 1] if start > 0 else values[0]
        if function == 1:
            f = NO_VALUE if base == 0.0 or math.isnan(base) else (values[end] / base - 1.0) * 100.0
        else:
            f = NO_VALUE if reference == 0.0 or math.isnan(reference) else (values[end] - base) / reference * 100.0
        for i in range(end if end_only else start, end + 1):
            out[i] = f
    return out


CASES = []


def case(name, function, by_year, end_only, dates, values, periods, reference=0.0):
    assert len(dates) == len(values)
    assert periods[0][0] == 0 and periods[-1][1] == len(dates) - 1
    assert all(a[1] + 1 == b[0] for a, b in zip(periods, periods[1:]))
    CASES.append((name, function, by_year, end_only, reference, dates, values,
                  figures(function, values, periods, end_only, reference)))


# 31 January, 28 February, 1 March 2005: three months.
three = [serial(2005, 1, 31), serial(2005, 2, 28), serial(2005, 3, 1)]
case("readme_month", 1, 0, 0, three, [80.0, 100.0, 150.0], [(0, 0), (1, 1), (2, 2)])
case("readme_scaled", 2, 0, 0, three, [80.0, 100.0, 150.0], [(0, 0), (1, 1), (2, 2)], reference=40.0)

# Figures that round: January, February (leap day) and March 2024.
days = [serial(2024, 1, 2), serial(2024, 1, 31), serial(2024, 2, 15), serial(2024, 2, 29), serial(2024, 3, 28)]
prices = [100.0, 110.0, 99.0, 121.7, 0.3]
months = [(0, 1), (2, 3), (4, 4)]
case("rounding_every", 1, 0, 0, days, prices, months)
case("rounding_end_only", 1, 0, 1, days, prices, months)
case("rounding_scaled_end_only", 2, 0, 1, days, prices, months, reference=3.0)

# 20 December 2004 to 10 March 2005 at noon, by year: 2004 and 2005.
span = [serial(2004, 12, 20, 0.5), serial(2004, 12, 31, 0.5), serial(2005, 1, 3, 0.5), serial(2005, 3, 10, 0.5)]
case("by_year", 1, 1, 0, span, [50.0, 55.0, 54.0, 66.0], [(0, 1), (2, 3)])
case("by_year_switch_minus_one", 2, -1, 2, span, [50.0, 55.0, 54.0, 66.0], [(0, 1), (2, 3)], reference=-7.0)

# Divisors: a zero, a negative zero and a NaN base give the no-value figure,
# an infinite base -100, a NaN end value NaN. One entry per month of 2005.
monthly = [serial(2005, m, 15) for m in range(1, 8)]
case("bases", 1, 0, 0, monthly, [0.0, 5.0, -0.0, 8.0, NAN, INF, 3.0],
     [(i, i) for i in range(7)])
case("nan_end", 1, 0, 0, monthly[:3], [4.0, NAN, 2.0], [(0, 0), (1, 1), (2, 2)])
# Scaled: a zero base is an ordinary number, a NaN base or end value gives NaN.
case("scaled_zero_base", 2, 0, 0, monthly[:4], [0.0, 5.0, NAN, 1.0], [(i, i) for i in range(4)], reference=2.5)
case("scaled_nan_reference", 2, 0, 1, monthly[:3], [1.0, 2.0, 3.0], [(0, 0), (1, 1), (2, 2)], reference=NAN)
case("scaled_negative_zero_reference", 2, 0, 0, monthly[:3], [1.0, 2.0, 3.0], [(0, 0), (1, 1), (2, 2)],
     reference=-0.0)
case("scaled_infinite_reference", 2, 0, 0, monthly[:3], [1.0, 2.0, 1.5], [(0, 0), (1, 1), (2, 2)], reference=INF)

# The month key has no year: 15 March 2004 then 15 March 2005 is one period;
# dates going back are cut wherever the month changes.
case("month_without_year", 1, 0, 0, [serial(2004, 3, 15), serial(2005, 3, 15), serial(2005, 2, 1)],
     [10.0, 12.0, 9.0], [(0, 1), (2, 2)])

# The calendar reform: 30 September 1582 (Julian), then 4 and 15 October
# 1582, the last Julian and the first Gregorian day: one October.
case("reform", 1, 0, 0, [-115863.0, -115859.0, -115858.0], [3.0, 4.0, 5.0], [(0, 0), (1, 2)])

# 31 December 2004 at noon, then 20 microseconds short of midnight, which
# already counts as 1 January 2005, then 1 January itself.
case("near_midnight", 1, 1, 0, [38352.5, 38352.9999999998, 38353.0], [1.0, 2.0, 4.0], [(0, 0), (1, 2)])

print("# Written by make_cases.py; one call a line, every double as its 64 bits in hex:")
print("# name function byYear periodEndOnly reference count dates... values... expected...")
print("# Hosts fill results with %s (%g) before the call." % (bits(FILL), FILL))
for name, function, by_year, end_only, reference, dates, values, expected in CASES:
    fields = [name, str(function), str(by_year), str(end_only), bits(reference), str(len(dates))]
    fields += [bits(x) for x in dates + values + expected]
    print(" ".join(fields))
