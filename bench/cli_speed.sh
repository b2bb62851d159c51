#!/usr/bin/env bash
# Times the ombrisk program end to end on a generated file of date,value
# rows (bench/make_rows.py), and reports the median wall time and peak
# memory of several runs, for each output form.
#
#   bench/cli_speed.sh [PROGRAM [OTHER_PROGRAM]]
#
# PROGRAM defaults to build/native/bin/ombrisk; OTHER_PROGRAM (another build,
# say of an older commit) is run in turn with it, for a fair comparison on a
# busy machine. Set in the environment: ROWS (10000000), RUNS (5), SHAPE
# (ascending; nearly: ascending with a step back a day every 100000 rows, as
# concatenated exports do; newest: newest first; shuffled), FORM (long:
# YYYY-MM-DD HH:MM:SS minute rows; short: YYYY-MM-DD), FORMS (the output
# forms: rows periods table), WORK (a scratch folder; the output goes to
# /dev/shm when there is one, so that the disk's writeback does not decide
# the figures).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ombrisk_need python3 time
program=${1:-build/native/bin/ombrisk}
other=${2:-}
rows=${ROWS:-10000000}
runs=${RUNS:-5}
shape=${SHAPE:-ascending}
form=${FORM:-long}
read -r -a forms <<<"${FORMS:-rows periods table}"
case $shape in ascending | nearly | newest | shuffled) ;; *) echo "SHAPE: ascending, nearly, newest or shuffled" >&2; exit 2 ;; esac
work=${WORK:-${TMPDIR:-/tmp}/ombrisk-cli-speed}
out_dir=$work
[ -d /dev/shm ] && [ -w /dev/shm ] && out_dir=/dev/shm
mkdir -p "$work"
input=$work/rows-$rows-$shape-$form.csv
[ -s "$input" ] || python3 bench/make_rows.py "$rows" "$shape" "$form" "$input"
echo "input: $input ($(du -m "$input" | cut -f1) MB, $rows rows, $shape, $form dates); output in $out_dir;" \
    "median of $runs runs; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A times memories
programs=("$program")
[ -n "$other" ] && programs+=("$other")
for ((run = 0; run < runs; run++)); do
    for p in "${programs[@]}"; do
        for f in "${forms[@]}"; do
            case $f in rows) args=() ;; periods) args=(--periods) ;; table) args=(--table) ;; esac
            m=$( { /usr/bin/time -f "%e %M" "$p" "${args[@]}" "$input" -o "$out_dir/ombrisk-speed-out.csv" >/dev/null; } 2>&1 | tail -1)
            times[$p,$f]+="${m% *} "
            memories[$p,$f]+="${m#* } "
        done
    done
done
rm -f "$out_dir/ombrisk-speed-out.csv"

median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
bytes=$(stat -c %s "$input")
printf '%-40s %-8s %10s %8s %12s\n' program form "wall (s)" "GB/s" "peak (MiB)"
for p in "${programs[@]}"; do
    for f in "${forms[@]}"; do
        t=$(echo "${times[$p,$f]}" | median)
        kb=$(echo "${memories[$p,$f]}" | median)
        rate=$(awk -v b="$bytes" -v t="$t" 'BEGIN { printf "%.2f", b / t / 1e9 }')
        printf '%-40s %-8s %10s %8s %12d\n' "$p" "$f" "$t" "$rate" $((kb / 1024))
    done
done
