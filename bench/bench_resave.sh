#!/usr/bin/env bash
# Resave benchmark: vardex-bench resave (the editor's save of an opened
# image: a temporary copy of the image, then a complete new image) of two
# images (10,000 small files in 100 folders; three 256 MiB files) against a
# full rewrite by xorriso (-indev IN -outdev OUT -commit) and against cp of
# the image file, with peak memory and the share of the temporary copy.
#
#   bench/bench_resave.sh [BUILD_DIR]     (default: build)
#
# Every command runs RUNS times (default 3) on a warm cache; the fastest run
# counts, and the largest peak resident size.
set -euo pipefail

build_dir=${1:-build}
bench="$(cd "$build_dir" && pwd)/vardex-bench"
runs=${RUNS:-3}
[ -x "$bench" ] || { echo "no $bench; build the target vardex-bench first" >&2; exit 1; }
for tool in xorriso /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup-debian.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-bench-resave.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work  # the save's temporary copy goes here

echo "Generating the trees and images in $work ..."
mkdir -p "$work/small" "$work/large"
for i in $(seq -w 0 99); do
  mkdir "$work/small/folder_$i"
  head -c 300000 /dev/urandom | split -b 3000 -d -a 3 - "$work/small/folder_$i/file_"
done
for i in 1 2 3; do head -c 268435456 /dev/urandom > "$work/large/big_$i.bin"; done
xorriso -as mkisofs -quiet -J -R -o "$work/small.iso" "$work/small" 2>/dev/null
xorriso -as mkisofs -quiet -J -R -o "$work/large.iso" "$work/large" 2>/dev/null
rm -rf "$work/small" "$work/large"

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

# copy_share IMAGE: the part of one resave spent on the temporary copy: from
# the report "Extracting original files" to "Building file structure".
copy_share() {
  local start end total t0
  t0=$(date +%s.%N)
  while IFS= read -r line; do
    case $line in
      *"Extracting original files"*) start=$(date +%s.%N) ;;
      *"Building file structure"*) end=$(date +%s.%N) ;;
    esac
  done < <("$bench" resave "$1" "$work/out.iso" --progress 2>&1 >/dev/null)
  total=$(awk -v a="$(date +%s.%N)" -v b="$t0" 'BEGIN { print a - b }')
  rm -f "$work/out.iso"
  awk -v s="$start" -v e="$end" -v t="$total" \
    'BEGIN { printf "%.2f s of %.2f s (%.0f%%)", e - s, t, (t > 0 ? 100 * (e - s) / t : 0) }'
}

declare -A share
for image in small large; do
  iso="$work/$image.iso"
  out="$work/out.iso"
  cat "$iso" >/dev/null
  measure "$image vardex" "$out" "$bench" resave "$iso" "$out"
  # Without a pending change xorriso writes nothing on -commit; a new volume
  # identifier is the smallest change that makes it rewrite the whole image.
  measure "$image xorriso" "$out" xorriso -indev "$iso" -outdev "$out" -volid RESAVED -commit
  measure "$image cp" "$out" cp "$iso" "$out"
  share[$image]=$(copy_share "$iso")
done

printf '\n%-20s %10s %14s\n' "command" "seconds" "peak RSS KiB"
for image in small large; do
  for what in vardex xorriso cp; do
    key="$image $what"
    printf '%-20s %10s %14s\n' "$key" "${seconds[$key]}" "${memory[$key]}"
  done
done

echo
echo "Ratios (vardex-bench resave time / other time):"
for image in small large; do
  echo "  $image: / xorriso -indev -outdev -commit = $(ratio "$image vardex" "$image xorriso")," \
       "/ cp = $(ratio "$image vardex" "$image cp")"
done
echo "Temporary copy of the opened image within one resave:"
for image in small large; do echo "  $image: ${share[$image]}"; done
echo "Peak memory of vardex-bench resave: small ${memory[small vardex]} KiB, large ${memory[large vardex]} KiB"
