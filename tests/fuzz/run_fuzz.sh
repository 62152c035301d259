#!/bin/sh
# Builds the fuzz targets with clang in their own build directory and runs
# each in turn, sharing the given total time (seconds; default 60), from its
# committed corpus, its seeds and its kept regression inputs. Exits non-zero
# when any target finds a crash, sanitizer report, hang or memory blow-up; the
# input that did it is left in <build>/fuzz/<target>/artifacts/ and belongs in
# tests/fuzz/regressions/ once fixed.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZT_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}

# One line per target: the CMake target, its folder under tests/fuzz (with
# seeds/ and corpus/), and the suffix of its inputs in tests/fuzz/regressions.
# The disk-image target comes first.
targets='
fat_fuzz fat .fatz
image_fuzz corpus-images .img
text_fuzz text .text
block_fuzz block .block
gzip_fuzz gzip .gzfz
iso_fuzz iso .isoz
vhd_fuzz vhd .vhd
floppy_fuzz floppy .floppy
qcow_fuzz qcow .qcow
partition_fuzz partition .ptz
vdi_fuzz vdi .vdi
'

names=$(printf '%s\n' "$targets" | awk 'NF { print $1 }')
count=$(printf '%s\n' "$names" | wc -l)
share=$((seconds / count))
[ "$share" -ge 1 ] || share=1

# libFuzzer's own tables (some 23 MB) are allocated with malloc; backed by
# huge pages they cost a fork() a dozen page-table entries instead of six
# thousand, which more than doubles the runs per second of the floppy target,
# whose reader forks for every input.
GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1
export GLIBC_TUNABLES

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZT_FUZZ=ON >/dev/null
# shellcheck disable=SC2086  # one word per target
ninja -C "$build" -j2 $names

failed=
while read -r name folder suffix; do
    [ -n "$name" ] || continue
    work=$build/fuzz/$name
    src=$root/tests/fuzz/$folder
    rm -rf "$work/kept" "$work/unpacked"
    mkdir -p "$work/new" "$work/kept" "$work/unpacked" "$work/artifacts"
    # Seeds kept gzip'ed in the folder itself are unpacked first.
    for f in "$src"/*.gz; do
        if [ -f "$f" ]; then gunzip -c "$f" > "$work/unpacked/$(basename "$f" .gz)"; fi
    done
    for f in "$root"/tests/fuzz/regressions/*"$suffix"; do
        if [ -f "$f" ]; then cp "$f" "$work/kept/"; fi
    done
    # New inputs go to the first folder; the committed ones stay as they are.
    set -- "$work/new"
    for d in "$src/corpus" "$src/seeds" "$work/unpacked" "$work/kept"; do
        if [ -d "$d" ]; then set -- "$@" "$d"; fi
    done
    echo "== $name: $share s"
    if ! "$build/$name" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@"; then
        echo "== $name found a fault; its input is in $work/artifacts/" >&2
        failed="$failed $name"
    fi
done <<TARGETS
$targets
TARGETS

if [ -n "$failed" ]; then
    echo "== fuzzing failed:$failed" >&2
    exit 1
fi
