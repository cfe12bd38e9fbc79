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
# Three kinds of image are listed at two sizes each, so that the growth of
# the open's cost with their entries shows: names recorded alike (one folder
# of 10,000 and of 40,000 files named only with `: ? * ; \` and control
# characters, which genisoimage -J records in Joliet as "____" every one),
# records at one data start (genisoimage -J -R -udf of one file under 25,000
# and 100,000 names in folders of 1,000, all of them recorded at its data,
# as hard links are), and records past the end (one folder of 2,500 and of
# 10,000 files of genisoimage -R -udf whose ISO 9660 sizes are made to run
# past the end of the image, so that the UDF tree gives them; listed against
# 7z l, which reads that tree: bsdtar refuses such an image).
#
#   bench/bench_read.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times (default 3), round by round; the fastest run
# counts, and the largest peak resident size.
set -euo pipefail

source "$(dirname "$0")/bench_common.sh"
bench_setup read "${1:-build}" xorriso bsdtar 7z genisoimage perl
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

# COUNT files of a few bytes in the folder NAME, each named by four of the
# characters `: ? * ; \` and 1 to 31, so that Joliet records every name alike.
make_names_alike() {
  perl -e '
    my ($folder, $count) = @ARGV;
    mkdir $folder or die "$folder: $!\n";
    my @characters = (":", "?", "*", ";", "\\", map { chr } 1 .. 31);
    my $n = @characters;
    for my $i (0 .. $count - 1) {
      my $name = join "", map { $characters[int($i / $n ** $_) % $n] } 0 .. 3;
      open my $file, ">", "$folder/$name" or die "$name: $!\n";
      print {$file} "$i\n";
      close $file;
    }' "$work/$1" "$2"
}
echo "Generating the images of names alike, of one data start and of sizes past the end ..."
for count in 10000 40000; do
  make_names_alike "alike_$count" "$count"
  genisoimage -quiet -J -o "$work/alike_$count.iso" "$work/alike_$count"
done
# One file grafted under every name: genisoimage records its data once.
printf 'one data\n' > "$work/one_data"
for count in 25000 100000; do
  awk -v n="$count" -v data="$work/one_data" \
    'BEGIN { for (i = 0; i < n; i++) printf "folder_%04d/file_%03d=%s\n", int(i / 1000), i % 1000, data }' \
    > "$work/one_start_$count.list"
  genisoimage -quiet -J -R -udf -graft-points -path-list "$work/one_start_$count.list" -o "$work/one_start_$count.iso"
done
for count in 2500 10000; do
  mkdir -p "$work/past_end_$count"
  seq -f '%07g' 1 "$count" | split -l 1 -d -a 5 - "$work/past_end_$count/file_"
  genisoimage -quiet -R -udf -o "$work/past_end_$count.iso" "$work/past_end_$count"
  perl "$(dirname "$0")/iso_sizes_past_end.pl" "$work/past_end_$count.iso" >/dev/null
done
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
for growth in "alike_10000 list 10,000 names alike" "alike_40000 list 40,000 names alike" \
  "one_start_25000 list 25,000 at one start" "one_start_100000 list 100,000 at one start" \
  "past_end_2500 list 2,500 past the end" "past_end_10000 list 10,000 past the end"; do
  read -r image label <<<"$growth"
  iso="$work/$image.iso"
  measure "list.$image.vardex" "$label" - "$bench" list "$iso"
  case $image in
    past_end_*) measure "list.$image.other" "7z l" - 7z l "$iso" ;;  # bsdtar refuses such an image
    *) measure "list.$image.other" "bsdtar -tf" - bsdtar -tf "$iso" ;;
  esac
  row "list.$image.vardex" "list.$image.other"
done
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
print_growth "alike" list.alike_10000.vardex list.alike_40000.vardex 10000 40000
print_growth "one start" list.one_start_25000.vardex list.one_start_100000.vardex 25025 100100
print_growth "past end" list.past_end_2500.vardex list.past_end_10000.vardex 2500 10000
print_growth extract extract.small.vardex extract.many.vardex
print_growth extract extract.half.vardex extract.large.vardex
