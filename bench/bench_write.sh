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

build_dir=${1:-build}
bench="$(cd "$build_dir" && pwd)/vardex-bench"
runs=${RUNS:-3}
[ -x "$bench" ] || { echo "no $bench; build the target vardex-bench first" >&2; exit 1; }
for tool in genisoimage xorriso /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup-debian.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-bench-write.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work  # the save's own temporary folder goes here too

echo "Generating the trees in $work ..."
mkdir -p "$work/small" "$work/large"
for i in $(seq -w 0 99); do
  mkdir "$work/small/folder_$i"
  head -c 300000 /dev/urandom | split -b 3000 -d -a 3 - "$work/small/folder_$i/file_"
done
for i in 1 2 3; do head -c 268435456 /dev/urandom > "$work/large/big_$i.bin"; done

# measure NAME OUTPUT COMMAND...: the fastest wall time and the largest peak
# resident size of RUNS runs; OUTPUT is removed before each run and after.
declare -A seconds memory
measure() {
  local name=$1 output=$2
  shift 2
  local best="" peak=0 line t m
  for _ in $(seq "$runs"); do
    rm -rf "$output"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    line=$(tail -n 1 "$work/time.txt")
    t=${line% *}
    m=${line#* }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  rm -rf "$output"
  seconds[$name]=$best
  memory[$name]=$peak
}

ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

for tree in small large; do
  src="$work/$tree"
  out="$work/out.iso"
  cat "$src"/*/* "$src"/* >/dev/null 2>&1 || true
  measure "$tree vardex" "$out" "$bench" build "$src" "$out" --joliet --rr
  measure "$tree genisoimage" "$out" genisoimage -quiet -J -R -o "$out" "$src"
  measure "$tree xorriso" "$out" xorriso -as mkisofs -quiet -J -R -o "$out" "$src"
  measure "$tree cp" "$work/copy" cp -r "$src" "$work/copy"
done

printf '\n%-20s %10s %14s\n' "command" "seconds" "peak RSS KiB"
for tree in small large; do
  for what in vardex genisoimage xorriso cp; do
    key="$tree $what"
    printf '%-20s %10s %14s\n' "$key" "${seconds[$key]}" "${memory[$key]}"
  done
done

echo
echo "Ratios (vardex-bench build time / other time):"
for tree in small large; do
  echo "  $tree: / genisoimage -J -R = $(ratio "$tree vardex" "$tree genisoimage") (goal <= 1.0)," \
       "/ xorriso -as mkisofs -J -R = $(ratio "$tree vardex" "$tree xorriso") (goal <= 1.0)," \
       "/ cp -r = $(ratio "$tree vardex" "$tree cp") (goal <= 1.3)"
done
echo "Peak memory of vardex-bench build: small ${memory[small vardex]} KiB," \
     "large ${memory[large vardex]} KiB (file sizes 3 KB vs 256 MiB)"
