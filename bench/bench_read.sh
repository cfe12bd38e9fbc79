#!/usr/bin/env bash
# Read benchmark: vardex-bench list against bsdtar -tf, and vardex-bench
# extract against 7z x and bsdtar -xf, on images of 10,000 and 100,000 small
# files and of three files of 128 MiB and of 256 MiB (made by xorriso).
#
#   bench/bench_read.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times (default 3), round by round; the fastest run
# counts, and the largest peak resident size.
set -euo pipefail

source "$(dirname "$0")/bench_common.sh"
bench_setup read "${1:-build}" xorriso bsdtar 7z
make_trees
make_images
warm_cache

out="$work/out"
for image in small many; do
  iso="$work/$image.iso"
  measure "list.$image.vardex" "list ${shown[$image]}" - "$bench" list "$iso"
  measure "list.$image.bsdtar" "bsdtar -tf" - bsdtar -tf "$iso"
  row "list.$image.vardex" "list.$image.bsdtar"
done
for image in small many half large; do
  iso="$work/$image.iso"
  measure "extract.$image.vardex" "extract ${shown[$image]}" "$out" "$bench" extract "$iso" "$out"
  measure "extract.$image.7z" "7z x" "$out" 7z x -y -bd "-o$out" "$iso"
  measure "extract.$image.bsdtar" "bsdtar -xf" "$out" sh -c 'mkdir -p "$1" && exec bsdtar -xf "$2" -C "$1"' sh "$out" "$iso"
  row "extract.$image.vardex" "extract.$image.7z" "extract.$image.bsdtar"
done
run_all

print_rows "vardex-bench list and extract against the best of bsdtar and 7z"
echo
print_growth list list.small.vardex list.many.vardex
print_growth extract extract.small.vardex extract.many.vardex
print_growth extract extract.half.vardex extract.large.vardex
