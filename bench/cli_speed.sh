#!/usr/bin/env bash
# Times the ombrisk program end to end on a generated file of serial,value
# rows, and reports the median wall time and peak memory of several runs.
#
#   bench/cli_speed.sh [PROGRAM [OTHER_PROGRAM]]
#
# PROGRAM defaults to build/native/bin/ombrisk; OTHER_PROGRAM (another build,
# say of an older commit) is run in turn with it, for a fair comparison on a
# busy machine. ROWS (10000000), RUNS (5), ORDER (ascending, or descending
# or shuffled for the cost of putting the rows in date order) and WORK (a
# scratch folder; the output goes to /dev/shm when there is one, so that the
# disk's writeback does not decide the figures) can be set in the
# environment.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/native/bin/ombrisk}
other=${2:-}
rows=${ROWS:-10000000}
runs=${RUNS:-5}
order=${ORDER:-ascending}
case $order in ascending | descending | shuffled) ;; *) echo "ORDER: ascending, descending or shuffled" >&2; exit 2 ;; esac
work=${WORK:-${TMPDIR:-/tmp}/ombrisk-cli-speed}
out_dir=$work
[ -d /dev/shm ] && [ -w /dev/shm ] && out_dir=/dev/shm
if [ ! -x /usr/bin/time ]; then
    echo "needs /usr/bin/time (Debian package: time)" >&2
    exit 1
fi
mkdir -p "$work"
input=$work/rows-$rows-$order.csv
if [ ! -s "$input" ]; then
    # A quarter-day series with full-precision values, the same on every run.
    /usr/bin/python3 - "$rows" "$input" "$order" <<'PY'
import random, sys
n, path, order = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rng = random.Random(12)
serial, value = 36526.0, 100.0
rows = []
for _ in range(n):
    serial += 0.25
    value *= 1 + rng.gauss(0, 0.01)
    rows.append(f"{serial!r},{value!r}\n")
if order == "descending":
    rows.reverse()
elif order == "shuffled":
    random.Random(13).shuffle(rows)
with open(path, "w") as f:
    f.write("serial,value\n")
    for at in range(0, n, 100000):
        f.write("".join(rows[at:at + 100000]))
PY
fi
echo "input: $input ($(du -m "$input" | cut -f1) MB, $rows rows, $order); output in $out_dir; median of $runs runs"

declare -A times memories
programs=("$program")
[ -n "$other" ] && programs+=("$other")
for ((run = 0; run < runs; run++)); do
    for p in "${programs[@]}"; do
        for mode in file stdout; do
            if [ $mode = file ]; then
                m=$( { /usr/bin/time -f "%e %M" "$p" "$input" -o "$out_dir/ombrisk-speed-out.csv" >/dev/null; } 2>&1 | tail -1)
            else
                m=$( { /usr/bin/time -f "%e %M" "$p" "$input" >/dev/null; } 2>&1 | tail -1)
            fi
            times[$p,$mode]+="${m% *} "
            memories[$p,$mode]+="${m#* } "
        done
    done
done
rm -f "$out_dir/ombrisk-speed-out.csv"

median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
printf '%-40s %-8s %10s %12s\n' program output "wall (s)" "peak (MB)"
for p in "${programs[@]}"; do
    for mode in file stdout; do
        t=$(echo "${times[$p,$mode]}" | median)
        kb=$(echo "${memories[$p,$mode]}" | median)
        printf '%-40s %-8s %10s %12d\n' "$p" "$mode" "$t" $((kb / 1024))
    done
done
