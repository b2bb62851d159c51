#!/usr/bin/env python3
"""Writes a CSV series of date,value rows for the program's benchmarks.

    bench/make_rows.py ROWS SHAPE FORM [PATH]

SHAPE: ascending; nearly (ascending, stepping back a day every 100000 rows,
as concatenated exports overlap); shuffled; newest (newest first).
FORM: long (YYYY-MM-DD HH:MM:SS, a row a minute from 2000) or short
(YYYY-MM-DD, four rows a day from 1700). The same file on every run; to
standard output without PATH.
"""
import datetime
import random
import sys


def main():
    n, shape, form = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    out = open(sys.argv[4], "w") if len(sys.argv) > 4 else sys.stdout
    rng = random.Random(12)
    per_day = 1440 if form == "long" else 4
    start = datetime.date(2000, 1, 1) if form == "long" else datetime.date(1700, 1, 1)
    minutes = [f" {m // 60:02d}:{m % 60:02d}:00" for m in range(1440)]

    def date_of(i):
        day = (start + datetime.timedelta(days=i // per_day)).isoformat()
        return day + minutes[i % per_day] if form == "long" else day

    # Row i's index in the ascending series, for every shape.
    if shape == "nearly":
        index, at = [], 0
        while len(index) < n:
            end = at + 100000
            index.extend(range(max(0, at - per_day if form == "long" else at - 4), end))
            at = end
        index = index[:n]
    else:
        index = list(range(n))
    if shape == "shuffled":
        random.Random(13).shuffle(index)
    elif shape == "newest":
        index.reverse()
    elif shape not in ("ascending", "nearly"):
        sys.exit("SHAPE: ascending, nearly, shuffled or newest")
    top = max(index) + 1
    values = [0.0] * top
    v = 100.0
    for i in range(top):
        v *= 1 + rng.gauss(0, 0.001)
        values[i] = v
    out.write("date,value\n")
    day_cache = {}
    for at in range(0, n, 100000):
        chunk = []
        for i in index[at:at + 100000]:
            d = i // per_day
            day = day_cache.get(d)
            if day is None:
                day = day_cache[d] = (start + datetime.timedelta(days=d)).isoformat()
            chunk.append(f"{day}{minutes[i % per_day] if form == 'long' else ''},{values[i]:.4f}\n")
        out.write("".join(chunk))


main()
