#!/bin/sh
# Packs the seed images (tests/fuzz/corpus/*.img.gz, made by make_corpus.sh)
# into the disk-image fuzzer's compact form, as tests/fuzz/fat/seeds/NAME.fatz.
# Builds the packing tool in BUILD (default: build).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=$root/tests/fuzz/fat/seeds

cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 sparse_image_tool >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.fatz
for f in "$root"/tests/fuzz/corpus/*.img.gz; do
    name=$(basename "$f" .img.gz)
    gunzip -c "$f" > "$work/$name.img"
    "$build/sparse_image_tool" pack "$work/$name.img" "$out/$name.fatz"
done
ls -l "$out"
