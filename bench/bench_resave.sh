#!/usr/bin/env bash
# Resave benchmark: vardex-bench resave (the editor's save of an opened
# image) of images of 10,000 and 100,000 small files and of three files of
# 128 MiB and of 256 MiB, against building the same tree from disk with
# genisoimage -J -R and xorriso -as mkisofs -J -R.
#
#   bench/bench_resave.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times (default 3), round by round; the fastest run
# counts, and the largest peak resident size.
set -euo pipefail

source "$(dirname "$0")/bench_common.sh"
bench_setup resave "${1:-build}" genisoimage xorriso
export TMPDIR=$work  # the save's temporary folder goes here
make_trees
make_images
warm_cache

out="$work/out.iso"
for tree in small many half large; do
  src="$work/$tree"
  measure "resave.$tree.vardex" "resave ${shown[$tree]}" "$out" "$bench" resave "$work/$tree.iso" "$out"
  measure "resave.$tree.genisoimage" "genisoimage -J -R of the tree" "$out" genisoimage -quiet -J -R -o "$out" "$src"
  measure "resave.$tree.xorriso" "xorriso -as mkisofs -J -R of the tree" "$out" xorriso -as mkisofs -quiet -J -R -o "$out" "$src"
  row "resave.$tree.vardex" "resave.$tree.genisoimage" "resave.$tree.xorriso"
done
run_all

print_rows "vardex-bench resave against building the same tree from disk"
echo
print_growth resave resave.small.vardex resave.many.vardex
print_growth resave resave.half.vardex resave.large.vardex
