#!/usr/bin/env bash
# The program's --periods side by side with DuckDB on the same file: times
# both with hyperfine, checks that they give the same figures (as doubles,
# bit for bit), and prints how many times faster the program is.
#
#   bench/duckdb_compare.sh [PROGRAM]
#
# PROGRAM defaults to build/native/bin/ombrisk. ROWS (10000000) ascending
# minute rows (bench/make_rows.py), RUNS (5), WORK (a scratch folder). DuckDB
# comes from npm (@duckdb/node-api), installed once into build/duckdb.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ombrisk_need python3 hyperfine
for tool in node npm; do
    command -v $tool >/dev/null || { echo "needs $tool (Debian packages nodejs and npm)" >&2; exit 1; }
done
program=${1:-build/native/bin/ombrisk}
rows=${ROWS:-10000000}
runs=${RUNS:-5}
work=${WORK:-${TMPDIR:-/tmp}/ombrisk-duckdb}
mkdir -p "$work"
duck=build/duckdb
if [ ! -d "$duck/node_modules/@duckdb/node-api" ]; then
    mkdir -p "$duck"
    (cd "$duck" && { [ -f package.json ] || npm init -y >/dev/null; } && npm install --no-audit --no-fund @duckdb/node-api >/dev/null)
fi
export NODE_PATH=$PWD/$duck/node_modules
input=$work/rows-$rows-ascending-long.csv
[ -s "$input" ] || python3 bench/make_rows.py "$rows" ascending long "$input"
echo "input: $input ($(du -m "$input" | cut -f1) MB, $rows rows); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" \
    -n ombrisk "$program --periods $input -o $work/ombrisk.csv" \
    -n duckdb "node bench/duckdb_periods.mjs $input $work/duckdb.csv"

python3 - "$work" <<'PY'
import csv, json, struct, sys
work = sys.argv[1]
def figures(path, period_at, change_at):
    with open(path) as f:
        rows = list(csv.reader(f))[1:]
    return {r[period_at]: struct.pack("<d", float(r[change_at])) for r in rows}
ours = figures(f"{work}/ombrisk.csv", 0, 3)
theirs = figures(f"{work}/duckdb.csv", 0, 2)
differ = [p for p in ours if theirs.get(p) != ours[p]]
if set(ours) != set(theirs) or differ:
    sys.exit(f"the figures differ: {len(set(ours) ^ set(theirs))} periods in one only, {len(differ)} figures, "
             f"first {differ[:3]}")
times = {r["command"]: r for r in json.load(open(f"{work}/times.json"))["results"]}
o, d = times["ombrisk"], times["duckdb"]
print(f"{len(ours)} periods, the same figures bit for bit")
print(f"ombrisk {o['mean']:.3f} s ± {o['stddev']:.3f}, duckdb {d['mean']:.3f} s ± {d['stddev']:.3f}: "
      f"ombrisk {d['mean'] / o['mean']:.1f}x faster")
PY
