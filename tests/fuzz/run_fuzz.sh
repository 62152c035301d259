#!/bin/sh
# Builds the FAT image fuzzer with clang in its own build directory and runs
# it over the seed images for a bounded time (default 60 s; first argument
# overrides). Exits non-zero when the fuzzer finds a crash, sanitizer report
# or hang; the input that did it is left in <build>/fuzz-artifacts/ and
# belongs in tests/fuzz/regressions/ once fixed.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZT_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZT_FUZZ=ON >/dev/null
ninja -C "$build" -j2 fat_fuzz

seeds=$build/fuzz-seeds
corpus=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
for f in "$root"/tests/fuzz/corpus/*.gz; do
    gunzip -c "$f" > "$seeds/$(basename "$f" .gz)"
done
for f in "$root"/tests/fuzz/regressions/*; do
    [ -f "$f" ] && cp "$f" "$seeds/"
done

# New inputs go to the first directory; the seeds stay as they are.
"$build/fat_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds"
