#!/usr/bin/env bash
# Peak memory and time of zorvi-pdf on the largest report it takes (20000
# pages, some 113 MB): a report of a generated tree made by zorvi, its
# pages repeated and renumbered into one report of that many pages, at 6
# and at 8 lines per inch, plain and with box frames; each set in both
# pitch modes, and once from a pipe. Checks that the PDF has the report's
# page count.
#
#   bench/pdf_bench.sh [build-dir] [pages]
set -euo pipefail
build=${1:-build}
pages=${2:-20000}
zorvi=$(realpath "$build/zorvi")
pdf=$(realpath "$build/zorvi-pdf")
export TZ=UTC SOURCE_DATE_EPOCH=585756309

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/tree" <<'PY'
import os, sys
for d in range(30):
    os.makedirs(f"{sys.argv[1]}/D{d:03d}")
    for i in range(100):
        with open(f"{sys.argv[1]}/D{d:03d}/F{i:04d}.TXT", "w") as f:
            f.write("x" * i)
PY

# grow REPORT PAGES OUT: one report of PAGES pages made of REPORT's.
grow() {
    python3 - "$1" "$2" "$3" <<'PY'
import re, sys
src, wanted, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(src, "rb").read().split(b"\r\n")
def is_top(l):
    return len(l) == 97 and l[:1] in (b"*", b"\xc9") and l[1:96] == l[1:2] * 95
tops = [i for i, l in enumerate(lines) if is_top(l)] + [len(lines) - 1]
pages = [b"\r\n".join(lines[tops[k]:tops[k + 1]]) + b"\r\n" for k in range(len(tops) - 1)]
body = pages[1:-1] or pages
with open(out, "wb") as f:
    for n in range(1, wanted + 1):
        page = pages[0] if n == 1 else body[(n - 2) % len(body)]
        number = lambda m: b"Page:" + str(n).rjust(len(m.group(0)) - 5).encode()
        f.write(re.sub(rb"Page:\s*\d+", number, page, count=1))
PY
}

echo "| report | size | mode | pages | peak memory | time |"
echo "|---|---|---|---|---|---|"
for switches in "" "/8 /X /F"; do
    (cd "$work" && DOSDRIVE_T="$work/tree" "$zorvi" T /S $switches >"$work/small.spf" 2>/dev/null)
    grow "$work/small.spf" "$pages" "$work/big.spf"
    size=$(stat -c %s "$work/big.spf")
    for mode in --exact "" pipe; do
        if [ "$mode" = pipe ]; then
            run=(sh -c "cat '$work/big.spf' | '$pdf' --paper letter - '$work/big.pdf'")
        else
            run=("$pdf" --paper letter $mode "$work/big.spf" "$work/big.pdf")
        fi
        /usr/bin/time -o "$work/time" -f '%e %M' "${run[@]}"
        read -r seconds kib <"$work/time"
        got=$(pdfinfo "$work/big.pdf" | awk '/^Pages:/ { print $2 }')
        [ "$got" = "$pages" ] || echo "page count $got, not $pages" >&2
        awk -v r="zorvi /S $switches" -v s="$size" -v m="${mode:-default}" -v p="$got" -v k="$kib" -v t="$seconds" \
            'BEGIN { printf "| %s | %.1f MB | %s | %s | %.1f MiB | %.1f s |\n", r, s / 1e6, m, p, k / 1024, t }'
    done
done
