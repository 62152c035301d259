#!/usr/bin/env bash
# Times zorvi mapping a generated tree against find listing the same tree
# with sizes and years and against du -s summing it, all with TZ=UTC and
# output to /dev/null; median of several runs each, the median of the
# run-by-run ratios, zorvi's peak memory per entry, and the load average.
# Then the same for a tree five times larger (how the cost grows), and, as
# root, the root file system with the page cache dropped before every run.
#
#   bench/map_bench.sh [build-dir] [entries] [runs] [large-entries]
#
# The trees live in /dev/shm (tmpfs) when it exists. Set COLD=0 to skip the
# cold run, LARGE=0 to skip the large tree.
set -euo pipefail
build=${1:-build}
entries=${2:-200000}
runs=${3:-5}
large=${4:-1000000}
zorvi=$(realpath "$build/zorvi")
export TZ=UTC

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/zorvi-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# 100 entries per directory: 90 files and up to 10 subdirectories, some of
# the names too long for 8.3 so that aliases are made as well.
make_tree() {
    python3 - "$1" "$2" <<'PY'
import os, sys
root, total = sys.argv[1], int(sys.argv[2])
made = 0
queue = [root]
os.makedirs(root)
head = 0
while head < len(queue) and made < total:
    d = queue[head]; head += 1
    for i in range(90):
        if made >= total: break
        name = f"F{i:03d}.DAT" if i % 3 else f"a longer file name {i}.data"
        with open(os.path.join(d, name), "w") as f:
            f.write("x" * (i % 7))
        made += 1
    for i in range(10):
        if made >= total: break
        sub = os.path.join(d, f"SUB{i}" if i % 2 else f"sub directory {i}")
        os.mkdir(sub)
        queue.append(sub)
        made += 1
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# One timed run: prints "seconds peak-KiB".
timed() { /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>/dev/null || true; tail -1 "$work/time"; }

zorvi_on() { (cd "$work" && DOSDRIVE_M=$1 SOURCE_DATE_EPOCH=0 timed "$zorvi" M /S </dev/null); }

# compare LABEL TREE RUNS [drop]: zorvi, find and du on one tree.
compare() {
    local label=$1 tree=$2 n=$3 drop=${4:-}
    local zt=() ft=() dt=() zm=() out
    for ((r = 0; r < n; r++)); do
        [ -n "$drop" ] && { sync; echo 3 > /proc/sys/vm/drop_caches; }
        out=$(zorvi_on "$tree"); zt+=("${out% *}"); zm+=("${out#* }")
        [ -n "$drop" ] && { sync; echo 3 > /proc/sys/vm/drop_caches; }
        out=$(timed find "$tree" -xdev -printf '%s %TY %p\n'); ft+=("${out% *}")
        [ -n "$drop" ] && { sync; echo 3 > /proc/sys/vm/drop_caches; }
        out=$(timed du -s -x "$tree"); dt+=("${out% *}")
    done
    # Ratios run by run (each zorvi run against the find and du runs next to
    # it), so that a drift of the machine's speed cancels out.
    local zf=() zd=()
    for ((r = 0; r < n; r++)); do
        zf+=("$(awk -v z="${zt[r]}" -v o="${ft[r]}" 'BEGIN { print (o > 0 ? z / o : 0) }')")
        zd+=("$(awk -v z="${zt[r]}" -v o="${dt[r]}" 'BEGIN { print (o > 0 ? z / o : 0) }')")
    done
    local count z f d m rf rd
    count=$(find "$tree" -xdev | wc -l)
    rf=$(printf '%s\n' "${zf[@]}" | median)
    rd=$(printf '%s\n' "${zd[@]}" | median)
    z=$(printf '%s\n' "${zt[@]}" | median)
    f=$(printf '%s\n' "${ft[@]}" | median)
    d=$(printf '%s\n' "${dt[@]}" | median)
    m=$(printf '%s\n' "${zm[@]}" | median)
    # On a shared machine the figures mean little without the load they met.
    local load
    load=$(cut -d' ' -f1 /proc/loadavg)
    awk -v l="$label" -v z="$z" -v f="$f" -v d="$d" -v m="$m" -v c="$count" -v n="$n" -v a="$load" -v rf="$rf" -v rd="$rd" 'BEGIN {
        printf "| %s | %d | %d | %.2f s | %.2f s | %.2f s | %.2f | %.2f | %.1f MiB, %.0f B/entry | %s |\n",
            l, c, n, z, f, d, rf, rd, m / 1024, m * 1024 / c, a
    }'
}

echo "| work | entries | runs | zorvi | find -printf | du -s | zorvi/find | zorvi/du | zorvi peak memory | load |"
echo "|---|---|---|---|---|---|---|---|---|---|"

make_tree "$work/tree" "$entries"
find "$work/tree" -xdev -printf '%s %TY %p\n' > /dev/null   # warm
compare "generated tree, warm" "$work/tree" "$runs"
rm -rf "$work/tree"

if [ "${LARGE:-1}" != 0 ]; then
    make_tree "$work/large" "$large"
    find "$work/large" -xdev > /dev/null
    compare "generated tree, warm" "$work/large" 3
    rm -rf "$work/large"
fi

if [ "${COLD:-1}" != 0 ]; then
    if [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
        compare "root file system, cache dropped" / 3 drop
    else
        echo "cold run of / skipped: dropping the page cache needs root" >&2
    fi
fi
