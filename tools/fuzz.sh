#!/usr/bin/env bash
# Builds the image library's fuzz targets with clang (build-fuzz/) and runs
# both side by side for about 45 seconds (FUZZ_SECONDS), one process each:
#   isolib_fuzz_open    opens an image from memory and walks every tree;
#   isolib_fuzz_resave  lists it as the editor does and writes it again
#                       through the writer under the editor's naming.
# Seeds are images made by the image tools and by our own writer, turned into
# the compact input form (tests/isolib/fuzz/compact_image.h). Prints for each
# target its coverage at start and end and its executions per second. A
# crash, hang or sanitizer report fails the run; its input is kept in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The seed tools read names by the locale; mkudffs lives in /usr/sbin.
export LC_ALL=C.UTF-8 PATH="$PATH:/usr/sbin"
seconds="${FUZZ_SECONDS:-45}"
build=build-fuzz
targets=(isolib_fuzz_open isolib_fuzz_resave)

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVARDEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! cmake --build "$build" --parallel 3 --target "${targets[@]}" isolib_fuzz_seed >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  echo "fuzz.sh: the fuzz targets did not build" >&2
  exit 1
fi
bin="$build/tests/isolib/fuzz"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/docs/sub" "$work/src/deep/1/2/3/4/5/6/7/8/9" "$work/images" "$build/artifacts"
printf 'hello\n' > "$work/src/README.TXT"
printf 'abc' > "$work/src/docs/a.txt"
: > "$work/src/docs/empty.dat"
printf 'x' > "$work/src/docs/sub/$(printf 'long name %.0s' 1 2 3 4 5 6 7 8).txt"
printf 'y' > "$work/src/deep/1/2/3/4/5/6/7/8/9/leaf"
printf 'z' > "$work/src/$(printf '\xc3\xbcn\xc3\xafc\xc3\xb8d\xc3\xa9').txt"
ln -s docs/a.txt "$work/src/link"

image() { "$@" >/dev/null 2>&1 || echo "fuzz.sh: seed tool failed: $*" >&2; }
images="$work/images"
image genisoimage -quiet -no-pad -o "$images/plain.iso" "$work/src"
image genisoimage -quiet -no-pad -R -J -joliet-long -o "$images/rr_joliet.iso" "$work/src"
image genisoimage -quiet -no-pad -iso-level 4 -R -o "$images/level4.iso" "$work/src"
image xorriso -as mkisofs -quiet -no-pad -iso-level 3 -R -J -o "$images/xorriso.iso" "$work/src"
image xorriso -as mkisofs -quiet -no-pad -iso-level 4 -J -o "$images/xorriso_1999.iso" "$work/src"
image genisoimage -quiet -no-pad -udf -J -o "$images/udf_bridge.iso" "$work/src"
# Files stored compressed (zisofs): two blocks of text and one of zeros, with Joliet names beside.
mkdir -p "$work/zsrc"
seq 1 12000 > "$work/zsrc/numbers.txt" && head -c 40000 /dev/zero > "$work/zsrc/zeros.bin"
image xorriso -outdev "$images/zisofs.iso" -joliet on -map "$work/zsrc" / -set_filter_r --zisofs / -- -commit
# Our own writer's images: every tree, the UDF 2.60 bridge included.
if [ -x build/vardex-bench ]; then
  image build/vardex-bench build "$work/src" "$images/ours_all.iso" --joliet --rr --udf
  image build/vardex-bench build "$work/src" "$images/ours_plain.iso"
fi
truncate -s 1M "$images/udf_empty.img" && image mkudffs -b 2048 --media-type=hd --udfrev=0x0201 "$images/udf_empty.img"

for target in "${targets[@]}"; do mkdir -p "$work/seeds/$target" "$work/corpus/$target"; done
seed() {  # IMAGE NAME [--last-anchor-only]
  [ -s "$1" ] || return 0
  "$bin/isolib_fuzz_seed" "$1" "$work/seeds/isolib_fuzz_open/$2" "$work/seeds/isolib_fuzz_resave/$2" "${@:3}"
}
for f in "$images"/*; do seed "$f" "$(basename "$f")"; done
# UDF volumes found through the anchor in their last sector.
for f in udf_bridge.iso ours_all.iso udf_empty.img; do seed "$images/$f" "last_anchor_$f" --last-anchor-only; done

# Inputs longer than twice the largest seed are not tried.
largest=$(find "$work/seeds" -type f -printf '%s\n' | sort -n | tail -n 1)
max_len=$((2 * ${largest:-16384}))

# Edges covered in the code that mutated images must reach: the UDF tree of
# the reader, the writer (its UDF bridge included) and the editor's naming.
area_coverage() {  # TARGET INPUT_FOLDER...
  "$bin/$1" -entropic=0 -runs=0 -print_coverage=1 -artifact_prefix="$work/" "${@:2}" 2>&1 | awk '
    /^COVERED_FUNC/ {
      split($5, edges, "/"); file = $NF
      if (file ~ /src\/isolib\/udf\// && file !~ /bridge_writer/) udf += edges[1]
      else if (file ~ /src\/isolib\/(image_writer|new_image|udf\/bridge_writer)\.cpp/) writer += edges[1]
      else if (file ~ /src\/iso\//) naming += edges[1]
    }
    END { printf "UDF tree %d, writer %d, naming %d\n", udf, writer, naming }'
}

# Fuzzes one target, then measures what its seeds alone and its whole corpus
# cover. The entropic schedule's bookkeeping over our many features per run
# took half the time of each run; the plain schedule runs twice as often.
# Where each allocation came from is not recorded while fuzzing (thirty frames
# of it took a sixth of each run), nor is new memory filled with a marker
# byte; a failing input is run again with full reports. One process per
# target never needs to read its corpus folder again while it runs.
fuzz() {  # TARGET
  local status=0
  ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0:max_malloc_fill_size=0}" "$bin/$1" -max_total_time="$seconds" -timeout=10 -entropic=0 -reload=0 -rss_limit_mb=2048 -max_len="$max_len" \
    -dict=tests/isolib/fuzz/image.dict -print_final_stats=1 -artifact_prefix="$build/artifacts/$1-" \
    "$work/corpus/$1" "$work/seeds/$1" >"$work/$1.log" 2>&1 || status=$?
  area_coverage "$1" "$work/seeds/$1" >"$work/$1.start" || true
  area_coverage "$1" "$work/corpus/$1" "$work/seeds/$1" >"$work/$1.end" || true
  return "$status"
}

pids=()
for target in "${targets[@]}"; do
  fuzz "$target" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$work/$target.log"
  echo "$target: $(find "$work/seeds/$target" -type f | wc -l) seeds, inputs of at most $max_len bytes"
  grep -m1 -E '^#[0-9]+[[:space:]]+INITED' "$log" | sed 's/^/  start: /' || true
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed 's/^/  end:   /' || true
  execs=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log")
  echo "  ${execs:-?} executions per second (one process)"
  echo "  edges covered by the seeds: $(cat "$work/$target.start")"
  echo "  edges covered at the end:   $(cat "$work/$target.end")"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$target failed (exit $status):"
    artifact=$(ls -t "$build/artifacts/$target-"* 2>/dev/null | head -n 1 || true)
    if [ -n "$artifact" ]; then
      echo "  input kept in $artifact; its full report:"
      "$bin/$target" -artifact_prefix="$work/" "$artifact" 2>&1 |
        sed -n '/ERROR\|runtime error\|cannot be\|deadly signal/,$p' | head -n 50 || true
    else
      grep -v -E '^#[0-9]+[[:space:]]' "$log" | tail -n 60
    fi
  fi
done
exit "$failed"
