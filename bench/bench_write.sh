#!/usr/bin/env bash
# Write benchmark: vardex-bench build (the editor's save of a new image)
# against genisoimage -J -R and xorriso -as mkisofs -J -R on the same trees:
# 10,000 and 100,000 small files, three files of 128 MiB and of 256 MiB.
#
#   bench/bench_write.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times (default 3), round by round; the fastest run
# counts, and the largest peak resident size.
set -euo pipefail

source "$(dirname "$0")/bench_common.sh"
bench_setup write "${1:-build}" genisoimage xorriso
export TMPDIR=$work  # the save's own temporary folder goes here too
make_trees
warm_cache

out="$work/out.iso"
for tree in small many half large; do
  src="$work/$tree"
  measure "build.$tree.vardex" "build ${shown[$tree]}" "$out" "$bench" build "$src" "$out" --joliet --rr
  measure "build.$tree.genisoimage" "genisoimage -J -R" "$out" genisoimage -quiet -J -R -o "$out" "$src"
  measure "build.$tree.xorriso" "xorriso -as mkisofs -J -R" "$out" xorriso -as mkisofs -quiet -J -R -o "$out" "$src"
  row "build.$tree.vardex" "build.$tree.genisoimage" "build.$tree.xorriso"
done
run_all

print_rows "vardex-bench build against the best of genisoimage and xorriso"
echo
print_growth build build.small.vardex build.many.vardex
print_growth build build.half.vardex build.large.vardex
