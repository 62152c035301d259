#!/usr/bin/env bash
# Times zorvi mapping a tree (its whole sorted report to /dev/null) against
# the walkers a user would pick for the same tree: find and bfs listing it
# with sizes and years, du -s summing it, gdu summing it (-s) and exporting
# it (-o), ncdu exporting it (-o). Every tool runs with TZ=UTC, its output to
# /dev/null, the tools taking turns round by round.
#
# Per tool and tree: the median time, the median of the round-by-round
# ratios zorvi/tool (a drift of the machine's speed cancels out), the median
# CPU seconds (user + system), the peak memory and the peak bytes an entry
# (the tool's size on an empty directory taken away), and the median of the
# one-minute load averages its runs met. On a shared machine the figures mean
# little without the load.
#
# Two more rows show the machine's floor (bench/floor_walk, built with the
# benchmarks): only the system calls a catalogue needs, no report, on 8
# threads with plain calls ("floor plain") and on 2 threads stat'ing through
# io_uring ("floor ring"). No walker that lists every entry's size and time
# can be much faster than the faster of the two.
#
#   bench/map_bench.sh [build-dir] [entries] [runs] [large-entries]
#
# Trees: a generated one of `entries` (warm), one of `large-entries` (warm;
# LARGE=0 skips it), and, as root, the root file system with the page cache
# dropped before every run of every tool (COLD=0 skips it; COLD_RUNS, 3 by
# default, sets its runs). The generated trees live in /dev/shm (tmpfs) when
# it exists. Not a test: nothing here is run by ctest.
set -euo pipefail
build=${1:-build}
entries=${2:-200000}
runs=${3:-5}
large=${4:-1000000}
cold_runs=${COLD_RUNS:-3}
zorvi=$(realpath "$build/zorvi")
export TZ=UTC

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/zorvi-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"

make_tree() { python3 "$(dirname "$(realpath "$0")")/make_tree.py" "$1" "$2"; }

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# The tools, by name; each maps or walks a tree and writes to /dev/null.
floor_walk=$(realpath "$build/floor_walk" 2>/dev/null || true)
tools=(zorvi find bfs du "gdu -s" "gdu -o" "ncdu -o" "floor plain" "floor ring")
have() {
    case $1 in
    zorvi) return 0 ;;
    floor*) [ -x "$floor_walk" ] ;;
    *) command -v "${1%% *}" >/dev/null ;;
    esac
}
# The command line of TOOL on TREE, in the array `cmd`; no shell between
# the timer and the tool, so that its own memory is what is measured.
tool_cmd() {
    local tool=$1 tree=$2
    case $tool in
    zorvi) cmd=(env "DOSDRIVE_M=$tree" SOURCE_DATE_EPOCH=0 "$zorvi" M /S) ;;
    find) cmd=(find "$tree" -xdev -printf '%s %TY %p\n') ;;
    bfs) cmd=(bfs "$tree" -xdev -printf '%s %TY %p\n') ;;
    du) cmd=(du -s -x "$tree") ;;
    "gdu -s") cmd=(gdu -n -p -s -x "$tree") ;;
    "gdu -o") cmd=(gdu -n -p -x -o /dev/null "$tree") ;;
    "ncdu -o") cmd=(ncdu -q -x -o /dev/null "$tree") ;;
    "floor plain") cmd=("$floor_walk" "$tree" 8 plain) ;;
    "floor ring") cmd=("$floor_walk" "$tree" 2 ring) ;;
    esac
}

# One run of TOOL on TREE: "seconds cpu-seconds peak-KiB load".
timed() {
    local load cmd
    load=$(cut -d' ' -f1 /proc/loadavg)
    tool_cmd "$1" "$2"
    (cd "$work" && /usr/bin/time -o "$work/time" -f '%e %U %S %M' "${cmd[@]}" </dev/null >/dev/null 2>/dev/null) || true
    awk -v l="$load" 'END { print $1, $2 + $3, $4, l }' "$work/time"
}

declare -A startup
for tool in "${tools[@]}"; do
    have "$tool" || continue
    out=$(timed "$tool" "$work/empty")
    startup[$tool]=$(echo "$out" | cut -d' ' -f3)
done

# compare LABEL TREE RUNS [drop]: every tool RUNS times, in turns.
compare() {
    local label=$1 tree=$2 n=$3 drop=${4:-}
    local count
    count=$(find "$tree" -xdev | wc -l)
    declare -A secs cpu peak load
    local r tool out
    for ((r = 0; r < n; r++)); do
        for tool in "${tools[@]}"; do
            have "$tool" || continue
            [ -n "$drop" ] && { sync; echo 3 > /proc/sys/vm/drop_caches; }
            out=$(timed "$tool" "$tree")
            read -r s c m l <<<"$out"
            secs[$tool]+="$s "; cpu[$tool]+="$c "; peak[$tool]+="$m "; load[$tool]+="$l "
        done
    done
    local -a zs
    read -r -a zs <<<"${secs[zorvi]}"
    for tool in "${tools[@]}"; do
        have "$tool" || { echo "| $label | $tool | not installed |||||||"; continue; }
        local -a ts
        read -r -a ts <<<"${secs[$tool]}"
        local ratios=() t c m l ratio
        for ((r = 0; r < n; r++)); do
            ratios+=("$(awk -v z="${zs[r]}" -v o="${ts[r]}" 'BEGIN { print (o > 0 ? z / o : 0) }')")
        done
        ratio=$(printf '%s\n' "${ratios[@]}" | median)
        t=$(printf '%s\n' ${secs[$tool]} | median)
        c=$(printf '%s\n' ${cpu[$tool]} | median)
        m=$(printf '%s\n' ${peak[$tool]} | median)
        l=$(printf '%s\n' ${load[$tool]} | median)
        awk -v lb="$label" -v tool="$tool" -v cnt="$count" -v n="$n" -v t="$t" -v q="$ratio" -v c="$c" \
            -v m="$m" -v s="${startup[$tool]}" -v l="$l" 'BEGIN {
            printf "| %s | %s | %d | %d | %.2f s | %.2f | %.2f s | %.1f MiB | %.0f | %s |\n",
                lb, tool, cnt, n, t, q, c, m / 1024, (m - s) * 1024 / cnt, l
        }'
    done
}

echo "| work | tool | entries | runs | median | zorvi/tool | CPU (user+sys) | peak memory | peak B/entry | load |"
echo "|---|---|---|---|---|---|---|---|---|---|"

make_tree "$work/tree" "$entries"
find "$work/tree" -xdev -printf '%s %TY %p\n' > /dev/null   # warm
compare "generated tree, warm" "$work/tree" "$runs"
rm -rf "$work/tree"

if [ "${LARGE:-1}" != 0 ]; then
    make_tree "$work/large" "$large"
    find "$work/large" -xdev > /dev/null
    compare "large tree, warm" "$work/large" 3
    rm -rf "$work/large"
fi

if [ "${COLD:-1}" != 0 ]; then
    if [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
        compare "root file system, cache dropped" / "$cold_runs" drop
    else
        echo "cold run of / skipped: dropping the page cache needs root" >&2
    fi
fi
