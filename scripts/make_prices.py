#!/usr/bin/env python3
"""Writes examples/prices.csv: a synthetic daily closing price, business days
2015 to 2024. The same seed gives the same file on every run."""
import datetime
import os
import random

rng = random.Random(20150102)
price = 100.0
day = datetime.date(2015, 1, 1)
end = datetime.date(2024, 12, 31)
rows = ["date,close"]
while day <= end:
    if day.weekday() < 5:
        price *= 1.0 + rng.gauss(0.0003, 0.011)
        rows.append(f"{day.isoformat()},{price:.2f}")
    day += datetime.timedelta(days=1)

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "prices.csv")
with open(path, "w", newline="\n") as f:
    f.write("\n".join(rows) + "\n")
