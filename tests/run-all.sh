#!/usr/bin/env bash
# Installs what the tests need (only what is missing), checks that every
# #include stays within the links CMake declares, runs each of the eleven fuzz
# targets (the disk-image readers, the viewer's text and block readers) for
# a share of a bounded time, then builds everything twice (optimised, and
# with address and undefined-behaviour sanitizers), warnings as errors, and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libgtest-dev libncurses-dev
          dosfstools mtools tmux clang libclang-rt-14-dev util-linux
          zlib1g-dev libarchive-dev libdsk4-dev libvhdi-dev libqcow-dev
          libvmdk-dev libbfio-dev liburing-dev
          libdsk-utils qemu-utils genisoimage fdisk ncdu gdu
          libhpdf-dev libfontconfig-dev libpaper-dev fonts-dejavu-core poppler-utils
          man-db groff-base dpkg-dev python3 debhelper fakeroot lintian devscripts)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)

# Configuring writes the targets' sources and links the include check reads.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_WERROR=ON -DZT_TESTS=ON >/dev/null
echo "== includes against the declared links"
python3 tests/check_includes.py build/target_manifest.txt .

if [[ -x tests/fuzz/run_fuzz.sh ]]; then
    echo "== fuzzing"
    tests/fuzz/run_fuzz.sh 60
fi

echo "== optimised build and tests"
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== sanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZT_SANITIZE=ON -DZT_WERROR=ON -DZT_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure

