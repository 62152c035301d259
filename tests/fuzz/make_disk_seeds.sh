#!/bin/sh
# Makes the seeds of the partition-table and VDI fuzzers: small partitioned
# disks (an MBR with an extended partition and logical ones, a GPT disk,
# each with FAT volumes in some partitions) in the compact form
# (tests/fuzz/partition/seeds/NAME.ptz), and a floppy in VDI files
# (tests/fuzz/vdi/seeds/NAME.vdi). Needs fdisk (sfdisk), dosfstools, mtools
# and qemu-utils; builds the packing tool in BUILD (default: build).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
sfdisk=$(command -v sfdisk || echo /usr/sbin/sfdisk)
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 sparse_image_tool >/dev/null

parts=$root/tests/fuzz/partition/seeds
mkdir -p "$parts"
rm -f "$parts"/*.ptz
printf 'hello' > "$work/HELLO.TXT"

# fat DISK SECTOR LABEL: a 1 MiB FAT12 volume with one file at SECTOR.
fat() {
    "$mkfs" --offset "$2" -n "$3" "$1" 1024 >/dev/null 2>&1
    mcopy -i "$1@@$(($2 * 512))" "$work/HELLO.TXT" ::/
}

d=$work/dos.img
truncate -s 8M "$d"
"$sfdisk" -q "$d" <<SCRIPT
label: dos
${d}1 : start=2048, size=2048, type=83
${d}2 : start=4096, size=12288, type=f
${d}5 : start=6144, size=2048, type=83
${d}6 : start=10240, size=2048, type=6
${d}7 : start=14336, size=2048, type=e
SCRIPT
fat "$d" 10240 LOGICAL6
fat "$d" 14336 LOGICAL7
"$build/sparse_image_tool" pack "$d" "$parts/dos_logical.ptz"

g=$work/gpt.img
truncate -s 8M "$g"
"$sfdisk" -q "$g" <<SCRIPT
label: gpt
${g}1 : start=2048, size=2048, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4
${g}2 : start=4096, size=2048, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B
${g}3 : start=6144, size=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
SCRIPT
fat "$g" 4096 EFISYS
fat "$g" 6144 DATA
"$build/sparse_image_tool" pack "$g" "$parts/gpt.ptz"
ls -l "$parts"

vdi=$root/tests/fuzz/vdi
mkdir -p "$vdi/seeds"
rm -f "$vdi/seeds"/*.vdi "$vdi"/*.gz
# An empty disk, every block free; a 160K floppy as qemu-img writes it
# (blocks of 1 MiB, kept gzip'ed); and the same floppy rewritten with blocks
# of 4 KiB, only those that hold anything stored, so that the seed is small.
qemu-img create -q -f vdi "$vdi/seeds/empty.vdi" 1M
"$mkfs" -C -s 1 -r 64 -M 0xFE -n FLOPPY160 "$work/f.img" 160 >/dev/null
mcopy -i "$work/f.img" "$work/HELLO.TXT" ::/
qemu-img convert -f raw -O vdi "$work/f.img" "$work/f.vdi"
gzip -9nc "$work/f.vdi" > "$vdi/floppy.vdi.gz"
python3 - "$work/f.vdi" "$work/f.img" "$vdi/seeds/small_blocks.vdi" <<'PYTHON'
import struct, sys
header = bytearray(open(sys.argv[1], 'rb').read(512))
disk = open(sys.argv[2], 'rb').read()
block = 4096
blocks = [disk[i:i + block] for i in range(0, len(disk), block)]
stored, table = [], []
for b in blocks:
    table.append(0xFFFFFFFF if not any(b) else len(stored))
    if any(b):
        stored.append(b)
map_at, data_at = 512, 512 + 4 * len(table)
struct.pack_into('<II', header, 0x154, map_at, data_at)
struct.pack_into('<IIII', header, 0x178, block, 0, len(table), len(stored))
with open(sys.argv[3], 'wb') as out:
    out.write(header + struct.pack('<%dI' % len(table), *table) + b''.join(stored))
PYTHON
ls -l "$vdi" "$vdi/seeds"
