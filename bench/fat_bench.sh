#!/bin/sh
# Times a recursive listing of a FAT image with a few thousand files through
# our reader (bench/fat_walk, and build/zorvi when it can map the image)
# against mtools' `mdir -/ -a` of the same image. Needs dosfstools, mtools
# and hyperfine. Usage: bench/fat_bench.sh [fat16|fat32] (default fat32).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZT_BUILD:-$root/build}
type=${1:-fat32}
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1

cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 fat_walk >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/disk.img

# 40 directories of 40 subdirectories of 3 files: 1640 directories and
# 4800 files, 6440 entries.
mkdir "$work/tree"
for a in $(seq 1 40); do
    for b in $(seq 1 40); do
        d=$work/tree/DIR$a/SUB$b
        mkdir -p "$d"
        for c in 1 2 3; do printf '%s' "$a$b$c" > "$d/FILE$c.DAT"; done
    done
done
case $type in
    fat16) "$mkfs" -C -F 16 -n BENCH "$img" 65536 >/dev/null ;;
    *) "$mkfs" -C -F 32 -n BENCH "$img" 65536 >/dev/null ;;
esac
mcopy -s -i "$img" "$work"/tree/* ::/

echo "image: $type, $(DOSDRIVE_A=$img "$build/fat_walk" A)"
echo "mdir:  $(mdir -/ -a -i "$img" ::/ | grep -c '^Directory for') directories"

set -- "env DOSDRIVE_A=$img $build/fat_walk A" "mdir -/ -a -i $img ::/"
# The mapper counts once it writes a report of the image to standard output.
if [ -x "$build/zorvi" ] && [ -n "$(DOSDRIVE_A=$img "$build/zorvi" A /S 2>/dev/null | head -c 1)" ]; then
    set -- "$@" "env DOSDRIVE_A=$img $build/zorvi A /S"
else
    echo "build/zorvi does not map the image yet; timing fat_walk and mdir only"
fi
hyperfine -N --warmup 3 --runs 20 "$@"
