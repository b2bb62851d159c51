#!/usr/bin/env python3
"""Prints the timing host's tables (ombrisk_bench --tsv files) side by side,
one column group per target: ns per entry, ratio to the floor, speed-up over
the literal walk. With --markdown N, prints the rows of N entries as the
table of docs/performance.md instead. With --best, one target's tables of several rounds
are written as one, each row the round with the least time. With --gain PATH, the tables come in pairs, each
target's with the fast path and then without it (scripts/bench --without
PATH), and each figure is printed with, without, and the gain (without /
with)."""
import argparse
import sys

WORKLOADS = {
    "daily": "daily, sorted",
    "intraday": "intraday (390 a day), sorted",
    "monthly": "one entry a month",
    "unsorted": "unsorted, 1900 to 2100",
}
PLACEMENTS = {"all": "every entry", "end": "period end"}


def read(path):
    target, empty, rows = None, None, {}
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\r\n").split("\t")
            try:
                if fields[0] == "target":
                    target = fields[1]
                elif fields[0] == "empty_call_ns":
                    empty = float(fields[1])
                elif fields[0] == "row":
                    workload, entries, figure = fields[1:4]
                    ns, floor, literal = (float(x) for x in fields[4:7])
                    rows[(workload, int(entries), figure)] = (ns, floor, literal)
            except (IndexError, ValueError):
                sys.exit(f"{path}:{number}: cannot read this row")
    if target is None:
        sys.exit(f"{path}: no target line: not a table from ombrisk_bench --tsv")
    return target, empty, rows


def print_best(paths):
    """One target's tables of several rounds as one, each row the round with
    the least time per entry, in the --tsv form."""
    tables = [read(p) for p in paths]
    targets = {t for t, _, _ in tables}
    if len(targets) != 1:
        sys.exit(f"--best: the tables are of several targets ({', '.join(sorted(targets))})")
    empties = [e for _, e, _ in tables if e is not None]
    print(f"target\t{tables[0][0]}")
    if empties:
        print(f"empty_call_ns\t{min(empties):.2f}")
    for key in all_keys(tables):
        workload, entries, figure = key
        ns, floor, literal = min((rows[key] for _, _, rows in tables if key in rows), key=lambda r: r[0])
        print(f"row\t{workload}\t{entries}\t{figure}\t{ns:.4f}\t{floor:.4f}\t{literal:.4f}\t0")


def all_keys(tables):
    keys = []
    for _, _, rows in tables:
        keys += [k for k in rows if k not in keys]
    return keys


def print_columns(tables):
    group = "{:>8} {:>6} {:>7}"
    print(f"{'':33}" + "".join(f" | {t:^23}" for t, _, _ in tables))
    print(f"{'workload':<10}{'entries':>9}  {'figure':<12}" +
          (" | " + group.format("ns/entry", "floor", "literal")) * len(tables))
    for key in all_keys(tables):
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


def print_markdown(tables, entries):
    print("| workload | figure | " + " | ".join(t for t, _, _ in tables) + " |")
    print("|---|---|" + "---:|" * len(tables))
    for key in all_keys(tables):
        workload, n, figure = key
        if n != entries:
            continue
        if figure == "floor":
            name = "floor"
        else:
            function, placement = figure.split()
            name = f"`{function}`, {PLACEMENTS.get(placement, placement)}"
        cells = []
        for _, _, rows in tables:
            if key not in rows:
                cells.append("")
            elif figure == "floor":
                cells.append(f"{rows[key][0]:.2f} ns")
            else:
                ns, floor, literal = rows[key]
                cells.append(f"{ns:.2f} ns · {floor:.2f}× · {literal:.1f}×")
        print(f"| {WORKLOADS.get(workload, workload)} | {name} | " + " | ".join(cells) + " |")


def print_gain(path, tables):
    if len(tables) % 2 != 0:
        sys.exit("--gain: the tables come in pairs, with the path and without it")
    pairs = [(tables[i], tables[i + 1]) for i in range(0, len(tables), 2)]
    group = "{:>8} {:>8} {:>6} {:>6}"
    print(f"without {path}: ns per entry with the path, without it, the gain (without / with), and the gain")
    print("in ratios to the floor of the same run (which a load that changed between the runs moves less)")
    print(f"{'':33}" + "".join(f" | {w[0]:^31}" for w, _ in pairs))
    print(f"{'workload':<10}{'entries':>9}  {'figure':<12}" +
          (" | " + group.format("with", "without", "gain", "/floor")) * len(pairs))
    for key in all_keys([w for w, _ in pairs]):
        workload, entries, figure = key
        line = f"{workload:<10}{entries:>9}  {figure:<12}"
        for with_, without in pairs:
            if key not in with_[2] or key not in without[2]:
                line += " | " + group.format("-", "-", "", "")
                continue
            (a, fa, _), (b, fb, _) = with_[2][key], without[2][key]
            per_floor = f"{fb / fa:.2f}x" if figure != "floor" else ""
            line += " | " + group.format(f"{a:.3f}", f"{b:.3f}", f"{b / a:.2f}x", per_floor)
        print(line.rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--markdown", type=int, metavar="N", help="the rows of N entries, as a Markdown table")
    parser.add_argument("--gain", metavar="PATH", help="pairs of tables, with and without the fast path PATH")
    parser.add_argument("--best", action="store_true",
                        help="one target's tables of several rounds, written as one table of the best rounds")
    parser.add_argument("tables", nargs="+", metavar="TABLE.tsv")
    args = parser.parse_args()
    if args.best:
        print_best(args.tables)
        return
    tables = [read(p) for p in args.tables]
    if args.gain is not None:
        print_gain(args.gain, tables)
    elif args.markdown is not None:
        print_markdown(tables, args.markdown)
    else:
        print_columns(tables)


if __name__ == "__main__":
    main()
