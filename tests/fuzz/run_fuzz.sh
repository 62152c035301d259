#!/bin/sh
# Builds the FAT image fuzzer and the disk image fuzzer with clang in their
# own build directory and runs each over its seed images for a bounded time
# (default 60 s each; first argument overrides). Exits non-zero when a fuzzer
# finds a crash, sanitizer report or hang; the input that did it is left in
# <build>/fuzz-artifacts/ and belongs in tests/fuzz/regressions/ once fixed.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZT_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZT_FUZZ=ON >/dev/null
ninja -C "$build" -j2 fat_fuzz image_fuzz

# fuzz TARGET SEED_DIR: runs one target over its gzip'ed seeds and the kept
# regressions.
fuzz() {
    seeds=$build/fuzz-seeds-$1
    corpus=$build/fuzz-corpus-$1
    artifacts=$build/fuzz-artifacts
    rm -rf "$seeds"
    mkdir -p "$seeds" "$corpus" "$artifacts"
    for f in "$2"/*.gz; do
        gunzip -c "$f" > "$seeds/$(basename "$f" .gz)"
    done
    for f in "$root"/tests/fuzz/regressions/*; do
        [ -f "$f" ] && cp "$f" "$seeds/"
    done
    # New inputs go to the first directory; the seeds stay as they are.
    "$build/$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds"
}

fuzz fat_fuzz "$root/tests/fuzz/corpus"
fuzz image_fuzz "$root/tests/fuzz/corpus-images"
