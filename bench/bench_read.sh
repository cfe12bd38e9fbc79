#!/usr/bin/env bash
# Read benchmark: vardex-bench list against bsdtar -tf, and vardex-bench
# extract against 7z x and bsdtar -xf, on images of 10,000 and 100,000 small
# files, of 10,000 tiny files (a few bytes each, where the cost per file is
# all there is) and of three files of 128 MiB and of 256 MiB (made by xorriso);
# and 20,000 small files in 20 folders extracted by each tool over its own
# earlier extraction (7z x -aoa, bsdtar -xf), where every file replaces one.
# The open of an image with every tree (genisoimage -J -R -udf) of 100,000
# files of a few bytes, and of the same without UDF, is listed too: the trees
# not shown are read to be compared with the one shown, and the peak memory
# of those rows is weighed against bsdtar's as well.
#
#   bench/bench_read.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times (default 3), round by round; the fastest run
# counts, and the largest peak resident size.
set -euo pipefail

source "$(dirname "$0")/bench_common.sh"
bench_setup read "${1:-build}" xorriso bsdtar 7z genisoimage
echo "Working in $work, on $(df --output=fstype "$work" | tail -n 1)"
make_trees
make_images

# 10,000 files of a few bytes in 100 folders, and their image.
echo "Generating the tiny files ..."
for ((i = 0; i < 100; i++)); do
  folder=$(printf '%s/tiny/folder_%04d' "$work" "$i")
  mkdir -p "$folder"
  for ((j = 0; j < 100; j++)); do printf 'file %d.%d\n' "$i" "$j" > "$folder/file_$j"; done
done
xorriso -as mkisofs -quiet -J -R -o "$work/tiny.iso" "$work/tiny" 2>/dev/null

# 100,000 files of eight bytes in 100 folders, and their images with four
# trees and with three.
echo "Generating the files of a few bytes ..."
for ((i = 0; i < 100; i++)); do
  folder=$(printf '%s/fewbytes/folder_%04d' "$work" "$i")
  mkdir -p "$folder"
  seq -f '%07g' $((i * 1000)) $((i * 1000 + 999)) | split -l 1 -d -a 3 - "$folder/file_"
done
genisoimage -quiet -J -R -udf -o "$work/four_trees.iso" "$work/fewbytes"
genisoimage -quiet -J -R -o "$work/three_trees.iso" "$work/fewbytes"

# 20,000 files of 3,000 bytes in 20 folders, and their image.
echo "Generating the files to extract over themselves ..."
for ((i = 0; i < 20; i++)); do
  folder=$(printf '%s/over/folder_%02d' "$work" "$i")
  mkdir -p "$folder"
  head -c 3000000 /dev/urandom | split -b 3000 -d -a 3 - "$folder/file_"
done
xorriso -as mkisofs -quiet -J -R -o "$work/over.iso" "$work/over" 2>/dev/null
warm_cache

out="$work/out"
for image in small many four_trees three_trees; do
  iso="$work/$image.iso"
  label=${shown[$image]:-"100,000 x ${image/_/ }"}
  measure "list.$image.vardex" "list $label" - "$bench" list "$iso"
  measure "list.$image.bsdtar" "bsdtar -tf" - bsdtar -tf "$iso"
  row "list.$image.vardex" "list.$image.bsdtar"
done
for image in tiny small many half large; do
  iso="$work/$image.iso"
  label=${shown[$image]:-10,000 tiny files}
  measure "extract.$image.vardex" "extract $label" "$out" "$bench" extract "$iso" "$out"
  measure "extract.$image.7z" "7z x" "$out" 7z x -y -bd "-o$out" "$iso"
  measure "extract.$image.bsdtar" "bsdtar -xf" "$out" sh -c 'mkdir -p "$1" && exec bsdtar -xf "$2" -C "$1"' sh "$out" "$iso"
  row "extract.$image.vardex" "extract.$image.7z" "extract.$image.bsdtar"
done
# Each tool extracts over its own earlier extraction: the first one is made
# here, and every run measured replaces the files of the run before.
over_iso="$work/over.iso"
echo "Extracting $over_iso once with each tool ..."
"$bench" extract "$over_iso" "$work/over.vardex" >/dev/null 2>&1
7z x -y -bd "-o$work/over.7z" "$over_iso" >/dev/null
mkdir -p "$work/over.bsdtar" && bsdtar -xf "$over_iso" -C "$work/over.bsdtar"
measure extract.over.vardex "extract over itself 20,000" - "$bench" extract "$over_iso" "$work/over.vardex"
measure extract.over.7z "7z x -aoa over its own" - 7z x -y -aoa -bd "-o$work/over.7z" "$over_iso"
measure extract.over.bsdtar "bsdtar -xf over its own" - bsdtar -xf "$over_iso" -C "$work/over.bsdtar"
row extract.over.vardex extract.over.7z extract.over.bsdtar
run_all

print_rows "vardex-bench list and extract against the best of bsdtar and 7z"
echo
readonly memory_goal=2
for trees in four three; do
  awk -v ours="${memory[list.${trees}_trees.vardex]}" -v theirs="${memory[list.${trees}_trees.bsdtar]}" -v goal="$memory_goal" -v trees="$trees" \
    'BEGIN { r = ours / theirs; printf "list of %s trees: peak memory %d KiB, %.2f times that of bsdtar -tf (goal: at most %d)%s\n", trees, ours, r, goal, r <= goal ? "" : "  ABOVE GOAL" }'
done
echo
print_growth list list.small.vardex list.many.vardex
print_growth extract extract.small.vardex extract.many.vardex
print_growth extract extract.half.vardex extract.large.vardex
