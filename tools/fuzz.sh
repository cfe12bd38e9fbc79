#!/usr/bin/env bash
# Builds the image library's fuzz target with clang (build-fuzz/) and runs it
# for about 45 seconds (FUZZ_SECONDS) on seed images made by the image tools.
# A crash, hang or sanitizer report fails the run; its input is kept in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The seed tools read names by the locale; mkudffs lives in /usr/sbin.
export LC_ALL=C.UTF-8 PATH="$PATH:/usr/sbin"
seconds="${FUZZ_SECONDS:-45}"
build=build-fuzz

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVARDEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --parallel 3 --target isolib_fuzz_open >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/docs/sub" "$work/src/deep/1/2/3/4/5/6/7/8/9" "$work/seeds" "$work/corpus" "$build/artifacts"
printf 'hello\n' > "$work/src/README.TXT"
printf 'abc' > "$work/src/docs/a.txt"
: > "$work/src/docs/empty.dat"
printf 'x' > "$work/src/docs/sub/$(printf 'long name %.0s' 1 2 3 4 5 6 7 8).txt"
printf 'y' > "$work/src/deep/1/2/3/4/5/6/7/8/9/leaf"
printf 'z' > "$work/src/$(printf '\xc3\xbcn\xc3\xafc\xc3\xb8d\xc3\xa9').txt"
ln -s docs/a.txt "$work/src/link"

seed() { "$@" >/dev/null 2>&1 || echo "fuzz.sh: seed tool failed: $*" >&2; }
seed genisoimage -quiet -no-pad -o "$work/seeds/plain.iso" "$work/src"
seed genisoimage -quiet -no-pad -R -J -joliet-long -o "$work/seeds/rr_joliet.iso" "$work/src"
seed genisoimage -quiet -no-pad -iso-level 4 -R -o "$work/seeds/level4.iso" "$work/src"
seed xorriso -as mkisofs -quiet -no-pad -iso-level 3 -R -J -o "$work/seeds/xorriso.iso" "$work/src"
seed xorriso -as mkisofs -quiet -no-pad -iso-level 4 -J -o "$work/seeds/xorriso_1999.iso" "$work/src"
seed genisoimage -quiet -no-pad -udf -J -o "$work/seeds/udf_bridge.iso" "$work/src"
# Our own writer's images: every tree, the UDF 2.60 bridge included.
if [ -x build/vardex-bench ]; then
  seed build/vardex-bench build "$work/src" "$work/seeds/ours_all.iso" --joliet --rr --udf
  seed build/vardex-bench build "$work/src" "$work/seeds/ours_plain.iso"
fi
truncate -s 1M "$work/seeds/udf_empty.img" && seed mkudffs -b 2048 --media-type=hd --udfrev=0x0201 "$work/seeds/udf_empty.img"

"$build/tests/isolib/isolib_fuzz_open" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$work/corpus" "$work/seeds" 2>&1 | tail -n 12
