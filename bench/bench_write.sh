#!/usr/bin/env bash
# Write benchmark: vardex-bench build (the editor's save of a new image) on
# two generated trees (10,000 small files in 100 folders; three 256 MiB
# files) against genisoimage -J -R, xorriso -as mkisofs -J -R and cp -r of
# the same tree, with peak memory.
#
#   bench/bench_write.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times (default 3) on a warm cache; the fastest run
# counts, and the largest peak resident size.
set -euo pipefail

source "$(dirname "$0")/bench_common.sh"
bench_setup write "${1:-build}" genisoimage xorriso
export TMPDIR=$work  # the save's own temporary folder goes here too
make_trees

for tree in small large; do
  src="$work/$tree"
  out="$work/out.iso"
  cat "$src"/*/* "$src"/* >/dev/null 2>&1 || true
  measure "$tree vardex" "$out" "$bench" build "$src" "$out" --joliet --rr
  measure "$tree genisoimage" "$out" genisoimage -quiet -J -R -o "$out" "$src"
  measure "$tree xorriso" "$out" xorriso -as mkisofs -quiet -J -R -o "$out" "$src"
  measure "$tree cp" "$work/copy" cp -r "$src" "$work/copy"
done

keys=()
for tree in small large; do
  for what in vardex genisoimage xorriso cp; do keys+=("$tree $what"); done
done
print_table 20 "${keys[@]}"

echo
echo "Ratios (vardex-bench build time / other time):"
for tree in small large; do
  echo "  $tree: / genisoimage -J -R = $(ratio "$tree vardex" "$tree genisoimage") (goal <= 1.0)," \
       "/ xorriso -as mkisofs -J -R = $(ratio "$tree vardex" "$tree xorriso") (goal <= 1.0)," \
       "/ cp -r = $(ratio "$tree vardex" "$tree cp") (goal <= 1.3)"
done
echo "Peak memory of vardex-bench build: small ${memory[small vardex]} KiB," \
     "large ${memory[large vardex]} KiB (file sizes 3 KB vs 256 MiB)"
