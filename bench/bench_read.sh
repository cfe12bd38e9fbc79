#!/usr/bin/env bash
# Read benchmark of the image handler: vardex-bench list and extract on two
# generated images (10,000 small files in 100 folders; three 256 MiB files)
# against bsdtar -tf, 7z x and cp -r of the same tree, with peak memory.
#
#   bench/bench_read.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times on a warm cache; the fastest run counts.
set -euo pipefail

build_dir=${1:-build}
bench="$(cd "$build_dir" && pwd)/vardex-bench"
runs=${RUNS:-3}
[ -x "$bench" ] || { echo "no $bench; build the target vardex-bench first" >&2; exit 1; }
for tool in xorriso bsdtar 7z /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup-debian.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-bench-read.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Generating the trees and images in $work ..."
mkdir -p "$work/small" "$work/large"
for i in $(seq -w 0 99); do
  mkdir "$work/small/folder_$i"
  head -c 300000 /dev/urandom | split -b 3000 -d -a 3 - "$work/small/folder_$i/file_"
done
for i in 1 2 3; do head -c 268435456 /dev/urandom > "$work/large/big_$i.bin"; done
xorriso -as mkisofs -quiet -J -R -o "$work/small.iso" "$work/small" 2>/dev/null
xorriso -as mkisofs -quiet -J -R -o "$work/large.iso" "$work/large" 2>/dev/null

# measure NAME CLEAN_DIR COMMAND...: the fastest wall time and the largest
# peak resident size of RUNS runs; CLEAN_DIR (or "-") is removed before each.
declare -A seconds memory
measure() {
  local name=$1 clean=$2
  shift 2
  local best="" peak=0 line t m
  for _ in $(seq "$runs"); do
    [ "$clean" = "-" ] || rm -rf "$clean"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    line=$(tail -n 1 "$work/time.txt")
    t=${line% *}
    m=${line#* }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  [ "$clean" = "-" ] || rm -rf "$clean"
  seconds[$name]=$best
  memory[$name]=$peak
}

ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

for image in small large; do
  iso="$work/$image.iso"
  out="$work/out"
  cat "$iso" "$work/$image"/*/* "$work/$image"/* >/dev/null 2>&1 || true
  measure "$image list vardex" - "$bench" list "$iso"
  measure "$image list bsdtar" - bsdtar -tf "$iso"
  measure "$image extract vardex" "$out" "$bench" extract "$iso" "$out"
  measure "$image extract 7z" "$out" 7z x -y -bd "-o$out" "$iso"
  measure "$image extract cp" "$out" cp -r "$work/$image" "$out"
done

printf '\n%-28s %10s %14s\n' "command" "seconds" "peak RSS KiB"
for image in small large; do
  for what in "list vardex" "list bsdtar" "extract vardex" "extract 7z" "extract cp"; do
    key="$image $what"
    printf '%-28s %10s %14s\n' "$key" "${seconds[$key]}" "${memory[$key]}"
  done
done

echo
echo "Ratios (vardex-bench time / other time; at most 1.0 = no slower):"
for image in small large; do
  echo "  $image: list / bsdtar -tf = $(ratio "$image list vardex" "$image list bsdtar")," \
       "extract / 7z x = $(ratio "$image extract vardex" "$image extract 7z")," \
       "extract / cp -r = $(ratio "$image extract vardex" "$image extract cp") (goal <= 1.2)"
done
echo "Peak memory of vardex-bench extract: small ${memory[small extract vardex]} KiB," \
     "large ${memory[large extract vardex]} KiB (file sizes 3 KB vs 256 MiB)"
