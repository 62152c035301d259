#!/usr/bin/env bash
# Times zorvi's export (--json) of a generated tree against its report (/S)
# of the same tree, both to /dev/null, and the export into a reader that
# takes its time (it starts reading after a pause, so the walk's readers
# would run ahead of it through the whole tree if nothing held them back);
# median time and peak memory of several runs each, and the load average.
#
#   bench/json_bench.sh [build-dir] [entries] [runs]
#
# The tree (1,000,000 entries unless told) lives in /dev/shm (tmpfs) when
# it exists: 90 files and up to 10 subdirectories in each directory, some
# names too long for 8.3.
set -euo pipefail
build=${1:-build}
entries=${2:-1000000}
runs=${3:-3}
zorvi=$(realpath "$build/zorvi")
export TZ=UTC

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/zorvi-json-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$(realpath "$0")")/make_tree.py" "$work/tree" "$entries"
find "$work/tree" > /dev/null   # warm

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# One timed run of zorvi with the given words and where its output goes:
# prints "seconds peak-KiB".
timed() {
    local words=$1 sink=$2
    (cd "$work" && DOSDRIVE_M="$work/tree" SOURCE_DATE_EPOCH=0 \
        bash -c "/usr/bin/time -o '$work/time' -f '%e %M' '$zorvi' $words </dev/null 2>/dev/null | $sink" || true)
    tail -1 "$work/time"
}

row() {
    local label=$1 words=$2 sink=$3 t=() m=() out
    for ((r = 0; r < runs; r++)); do
        out=$(timed "$words" "$sink")
        t+=("${out% *}")
        m+=("${out#* }")
    done
    local tm mm load
    tm=$(printf '%s\n' "${t[@]}" | median)
    mm=$(printf '%s\n' "${m[@]}" | median)
    load=$(cut -d' ' -f1 /proc/loadavg)
    awk -v l="$label" -v t="$tm" -v m="$mm" -v c="$entries" -v n="$runs" -v a="$load" 'BEGIN {
        printf "| %s | %d | %d | %.2f s | %.1f MiB, %.0f B/entry | %s |\n", l, c, n, t, m / 1024, m * 1024 / c, a
    }'
}

echo "| run | entries | runs | time | peak memory | load |"
echo "|---|---|---|---|---|---|"
row "report: zorvi M /S > /dev/null" "M /S" "cat > /dev/null"
row "export: zorvi M --json > /dev/null" "M --json" "cat > /dev/null"
row "export into a reader that starts after 5 s" "M --json" "(sleep 5; cat > /dev/null)"
