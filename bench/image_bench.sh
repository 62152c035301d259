#!/bin/sh
# Times a recursive listing (bench/fat_walk) of one FAT32 image with a few
# thousand entries, raw and in each hard-disk container: gzip, VHD, VHDX,
# qcow2 and zlib-compressed qcow2; and of a 1.44 MB floppy, raw and as
# ImageDisk, TeleDisk and CopyQM. Needs dosfstools, mtools, qemu-utils,
# libdsk-utils and hyperfine. Usage: bench/image_bench.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZT_BUILD:-$root/build}
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1

cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 fat_walk >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 40 directories of 20 subdirectories of 3 files of a few KiB.
mkdir "$work/tree"
for a in $(seq 1 40); do
    for b in $(seq 1 20); do
        d=$work/tree/DIR$a/SUB$b
        mkdir -p "$d"
        for c in 1 2 3; do head -c $((a * b * c * 7)) /dev/urandom > "$d/FILE$c.DAT"; done
    done
done
"$mkfs" -C -F 32 -n BENCH "$work/disk.img" 262144 >/dev/null
mcopy -s -i "$work/disk.img" "$work"/tree/* ::/
gzip -c "$work/disk.img" > "$work/disk.img.gz"
qemu-img convert -f raw -O vpc "$work/disk.img" "$work/disk.vhd"
qemu-img convert -f raw -O vhdx "$work/disk.img" "$work/disk.vhdx"
qemu-img convert -f raw -O qcow2 "$work/disk.img" "$work/disk.qcow2"
qemu-img convert -c -f raw -O qcow2 "$work/disk.img" "$work/disk-zlib.qcow2"

"$mkfs" -C -n FLOPPY "$work/floppy.img" 1440 >/dev/null
mcopy -s -i "$work/floppy.img" "$work"/tree/DIR1/SUB1 "$work"/tree/DIR2/SUB2 ::/
for t in imd tele qm; do
    dsktrans -itype raw -otype $t "$work/floppy.img" "$work/floppy.$t" >/dev/null
done

echo "hard disk: $(DOSDRIVE_A=$work/disk.img "$build/fat_walk" A)"
set --
for f in disk.img disk.img.gz disk.vhd disk.vhdx disk.qcow2 disk-zlib.qcow2 \
         floppy.img floppy.imd floppy.tele floppy.qm; do
    set -- "$@" -n "$f" "env DOSDRIVE_A=$work/$f $build/fat_walk A"
done
hyperfine -N --warmup 2 --runs 10 "$@"
