#!/usr/bin/python3
"""Prints the timing host's tables (--tsv files) side by side, one column
group per target: ns per entry, ratio to the floor, speed-up over the literal
walk."""
import sys


def read(path):
    target, empty, rows = None, None, {}
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = line.rstrip("\r\n").split("\t")
            if fields[0] == "target":
                target = fields[1]
            elif fields[0] == "empty_call_ns":
                empty = float(fields[1])
            elif fields[0] == "row":
                workload, entries, figure = fields[1:4]
                ns, floor, literal = (float(x) for x in fields[4:7])
                rows[(workload, int(entries), figure)] = (ns, floor, literal)
    if target is None:
        sys.exit(f"{path}: no target line: not a table from ombrisk_bench --tsv")
    return target, empty, rows


def main(paths):
    tables = [read(p) for p in paths]
    keys = []
    for _, _, rows in tables:
        keys += [k for k in rows if k not in keys]
    group = "{:>8} {:>6} {:>7}"
    print(f"{'':33}" + "".join(f" | {t:^23}" for t, _, _ in tables))
    print(f"{'workload':<10}{'entries':>9}  {'figure':<12}" +
          " | {:>8} {:>6} {:>7}".format("ns/entry", "floor", "literal") * len(tables))
    for key in keys:
        workload, entries, figure = key
        line = f"{workload:<10}{entries:>9}  {figure:<12}"
        for _, _, rows in tables:
            if key not in rows:
                line += " | " + group.format("-", "", "")
                continue
            ns, floor, literal = rows[key]
            line += " | " + group.format(f"{ns:.3f}", f"{floor:.2f}x", f"{literal:.1f}x" if literal > 0 else "")
        print(line.rstrip())
    print((f"{'empty call (count 0), ns':<33}" +
           "".join(f" | {'-' if e is None else f'{e:.1f}':>8} {'':>6} {'':>7}" for _, e, _ in tables)).rstrip())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: side_by_side.py TABLE.tsv...")
    main(sys.argv[1:])
