#!/bin/sh
# Makes the fuzzer's seed images in tests/fuzz/corpus (gzip'ed): small real FAT12,
# FAT16 (raw and MBR-partitioned) and FAT32 volumes with labels, nested and
# hidden directories, long names and a deleted entry, each cut just past its
# used clusters to keep it small. Needs dosfstools and mtools. Then the seeds
# of the image reader in tests/fuzz/corpus-images (see there).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.img.gz

# Byte offset of cluster 2 from the start of the volume, as minfo reports it.
data_start() {
    minfo -i "$1" :: | awk -F': *' '
        /^sector size/ { ss = $2 + 0 }
        /^reserved \(boot\) sectors/ { rs = $2 + 0 }
        /^fats/ { nf = $2 + 0 }
        /^max available root directory slots/ { rd = $2 + 0 }
        /^sectors per fat/ { fs = $2 + 0 }
        /^Big fatlen=/ { split($0, a, "="); bf = a[2] + 0 }
        /^cluster size/ { cs = $2 + 0 }
        END { if (fs == 0) fs = bf; print (rs + nf * fs) * ss + int((rd * 32 + ss - 1) / ss) * ss, cs * ss }'
}

# fill TARGET: a few directories and files, about 20 clusters in all.
fill() {
    cd "$work"
    printf 'x' > GONE.TMP; printf 'hello' > README.TXT; printf 'a longer name' > 'Long File Name.text'
    touch -d '1980-01-01 00:00:00' README.TXT
    touch -d '2099-12-31 23:59:58' 'Long File Name.text'
    mcopy -m -i "$1" GONE.TMP README.TXT 'Long File Name.text' ::/
    mmd -i "$1" ::/DOS ::/DOS/UTIL ::/DOS/UTIL/DEEP ::/HIDE
    mcopy -i "$1" README.TXT ::/DOS/UTIL/DEEP/R.TXT
    mcopy -i "$1" README.TXT ::/HIDE/SECRET.DAT
    mattrib -i "$1" +h ::/HIDE
    mattrib -i "$1" +r +s ::/README.TXT
    mdel -i "$1" ::/GONE.TMP
}

# cut IMAGE VOLUME_OFFSET NAME: keep the volume's metadata and 24 clusters,
# gzip'ed (the seeds are mostly zeros).
cut() {
    set -- "$1" "$2" "$3" $(data_start "$1@@$2")
    head -c $(($2 + $4 + 24 * $5)) "$1" | gzip -9n > "$out/$3.gz"
}

rm -f "$work"/*.img
"$mkfs" -C -s 1 -r 64 -M 0xFE -n FLOPPY160 "$work/a.img" 160 >/dev/null
fill "$work/a.img" && cut "$work/a.img" 0 fat12_160k.img

"$mkfs" -C "$work/b.img" 360 >/dev/null
fill "$work/b.img" && cut "$work/b.img" 0 fat12_360k.img

"$mkfs" -C -F 16 -s 1 -n SMALL16 "$work/c.img" 4096 >/dev/null
fill "$work/c.img" && cut "$work/c.img" 0 fat16_4m.img

# An MBR disk: the volume in partition 1, type 0x06, from sector 63.
truncate -s $((4096 * 1024 + 63 * 512)) "$work/d.img"
"$mkfs" -F 16 -s 1 --offset 63 -n PART16 "$work/d.img" 4096 >/dev/null
printf '\000\000\000\000\006\000\000\000\077\000\000\000\000\040\000\000' |
    dd of="$work/d.img" bs=1 seek=446 conv=notrunc 2>/dev/null
printf '\125\252' | dd of="$work/d.img" bs=1 seek=510 conv=notrunc 2>/dev/null
fill "$work/d.img@@32256" && cut "$work/d.img" 32256 fat16_mbr.img

# mtools takes the FAT type from the cluster count, so FAT32 needs 65525
# clusters; one FAT keeps the cut image near 280 KiB.
"$mkfs" -C -F 32 -s 1 -f 1 -n LABEL32LONG "$work/e.img" 34000 >/dev/null
fill "$work/e.img" && cut "$work/e.img" 0 fat32_33m.img

ls -l "$out"

# Seeds for the image reader: the 160K floppy in each container, and a small
# CD-ROM. Stored gzip'ed like the others (so the gzip seed is gzip'ed twice).
# Needs libdsk-utils, qemu-utils and genisoimage as well.
images=$here/corpus-images
mkdir -p "$images"
rm -f "$images"/*.gz
gunzip -c "$out/fat12_160k.img.gz" > "$work/f.img"
truncate -s 163840 "$work/f.img"
for t in imd tele qm ldbs; do
    dsktrans -itype raw -otype $t "$work/f.img" "$work/f.$t" >/dev/null
    gzip -9nc "$work/f.$t" > "$images/floppy.$t.gz"
done
qemu-img convert -f raw -O vpc "$work/f.img" "$work/f.vhd"
qemu-img convert -c -f raw -O qcow2 "$work/f.img" "$work/f.qcow2"
for f in f.vhd f.qcow2; do gzip -9nc "$work/$f" > "$images/floppy.${f#f.}.gz"; done
gzip -9nc "$work/f.img" | gzip -9nc > "$images/floppy.img.gz.gz"
mkdir -p "$work/cd/SUB"
printf 'hello' > "$work/cd/README.TXT"
printf 'deeper' > "$work/cd/SUB/DEEP.DAT"
genisoimage -quiet -V SEEDCD -o "$work/cd.iso" "$work/cd"
gzip -9nc "$work/cd.iso" > "$images/cd.iso.gz"
ls -l "$images"
