#!/usr/bin/env bash
# Read benchmark of the image handler: vardex-bench list and extract on two
# generated images (10,000 small files in 100 folders; three 256 MiB files)
# against bsdtar -tf, 7z x and cp -r of the same tree, with peak memory.
#
#   bench/bench_read.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times on a warm cache; the fastest run counts.
set -euo pipefail

source "$(dirname "$0")/bench_common.sh"
bench_setup read "${1:-build}" xorriso bsdtar 7z
make_trees
make_images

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

keys=()
for image in small large; do
  for what in "list vardex" "list bsdtar" "extract vardex" "extract 7z" "extract cp"; do keys+=("$image $what"); done
done
print_table 28 "${keys[@]}"

echo
echo "Ratios (vardex-bench time / other time; at most 1.0 = no slower):"
for image in small large; do
  echo "  $image: list / bsdtar -tf = $(ratio "$image list vardex" "$image list bsdtar")," \
       "extract / 7z x = $(ratio "$image extract vardex" "$image extract 7z")," \
       "extract / cp -r = $(ratio "$image extract vardex" "$image extract cp") (goal <= 1.2)"
done
echo "Peak memory of vardex-bench extract: small ${memory[small extract vardex]} KiB," \
     "large ${memory[large extract vardex]} KiB (file sizes 3 KB vs 256 MiB)"
