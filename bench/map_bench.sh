#!/usr/bin/env bash
# Times zorvi mapping a generated tree of about 200,000 entries against find
# listing the same tree with sizes and dates, both writing to files, and
# reports the median wall-time ratio and zorvi's peak memory per entry.
#
#   bench/map_bench.sh [build-dir] [entries] [runs]
set -euo pipefail
build=${1:-build}
entries=${2:-200000}
runs=${3:-5}
zorvi=$(realpath "$build/zorvi")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

# 100 entries per directory: 90 files and up to 10 subdirectories, some of
# the names too long for 8.3 so that aliases are made as well.
python3 - "$tree" "$entries" <<'PY'
import os, sys
root, total = sys.argv[1], int(sys.argv[2])
made = 0
queue = [root]
os.makedirs(root)
while queue and made < total:
    d = queue.pop(0)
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
print(f"{made} entries", file=sys.stderr)
PY

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# Warm the cache once so both tools see the same state.
find "$tree" -xdev -printf '%s %TY %p\n' > /dev/null

ztimes=() ftimes=() zmem=()
for ((r = 0; r < runs; r++)); do
    rm -f "$work/ZORVI.SPF"
    out=$( { cd "$work" && DOSDRIVE_A=$tree SOURCE_DATE_EPOCH=0 /usr/bin/time -f '%e %M' "$zorvi" A </dev/null >/dev/null; } 2>&1 | tail -1)
    ztimes+=("${out% *}"); zmem+=("${out#* }")
    out=$( { /usr/bin/time -f '%e %M' find "$tree" -xdev -printf '%s %TY %p\n' > "$work/find.txt"; } 2>&1 | tail -1)
    ftimes+=("${out% *}")
done

zmed=$(printf '%s\n' "${ztimes[@]}" | median)
fmed=$(printf '%s\n' "${ftimes[@]}" | median)
mem=$(printf '%s\n' "${zmem[@]}" | median)
count=$(wc -l < "$work/find.txt")
awk -v z="$zmed" -v f="$fmed" -v m="$mem" -v n="$count" 'BEGIN {
    printf "entries            %d\n", n
    printf "zorvi median       %.2f s\n", z
    printf "find median        %.2f s\n", f
    printf "time ratio         %.2f (zorvi / find)\n", (f > 0 ? z / f : 0)
    printf "zorvi peak memory  %.1f MiB, %.1f bytes per entry\n", m / 1024, m * 1024 / n
}'
