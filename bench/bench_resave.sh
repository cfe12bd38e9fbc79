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

source "$(dirname "$0")/bench_common.sh"
bench_setup resave "${1:-build}" xorriso
export TMPDIR=$work  # the save's temporary copy goes here
make_trees
make_images
rm -rf "$work/small" "$work/large"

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

keys=()
for image in small large; do
  for what in vardex xorriso cp; do keys+=("$image $what"); done
done
print_table 20 "${keys[@]}"

echo
echo "Ratios (vardex-bench resave time / other time):"
for image in small large; do
  echo "  $image: / xorriso -indev -outdev -commit = $(ratio "$image vardex" "$image xorriso")," \
       "/ cp = $(ratio "$image vardex" "$image cp")"
done
echo "Temporary copy of the opened image within one resave:"
for image in small large; do echo "  $image: ${share[$image]}"; done
echo "Peak memory of vardex-bench resave: small ${memory[small vardex]} KiB, large ${memory[large vardex]} KiB"
