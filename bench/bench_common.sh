# Shared by the benchmark scripts (source it): the driver, the generated
# trees and images, and timing with peak memory.
#
#   bench_setup NAME BUILD_DIR TOOL...   sets $bench, $runs and $work (removed on exit)
#   make_trees                           $work/small: 10,000 files of 3,000 bytes in 100 folders
#                                        $work/large: three files of 256 MiB
#   make_images                          $work/small.iso and $work/large.iso of those trees (xorriso -J -R)
#   measure NAME CLEAN COMMAND...        fastest wall time and largest peak RSS of RUNS runs (default 3)
#                                        into ${seconds[NAME]} and ${memory[NAME]}; CLEAN (or "-") is
#                                        removed before each run and after the last
#   ratio NAME_A NAME_B                  seconds[A] / seconds[B], two decimals
#   print_table WIDTH NAME...            one line per measurement

bench_setup() {
  local name=$1 build_dir=$2
  shift 2
  bench="$(cd "$build_dir" && pwd)/vardex-bench"
  runs=${RUNS:-3}
  [ -x "$bench" ] || { echo "no $bench; build the target vardex-bench first" >&2; exit 1; }
  local tool
  for tool in "$@" /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup-debian.sh)" >&2; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-bench-$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

make_trees() {
  echo "Generating the trees in $work ..."
  mkdir -p "$work/small" "$work/large"
  local i
  for i in $(seq -w 0 99); do
    mkdir "$work/small/folder_$i"
    head -c 300000 /dev/urandom | split -b 3000 -d -a 3 - "$work/small/folder_$i/file_"
  done
  for i in 1 2 3; do head -c 268435456 /dev/urandom > "$work/large/big_$i.bin"; done
}

make_images() {
  xorriso -as mkisofs -quiet -J -R -o "$work/small.iso" "$work/small" 2>/dev/null
  xorriso -as mkisofs -quiet -J -R -o "$work/large.iso" "$work/large" 2>/dev/null
}

declare -A seconds memory
measure() {
  local name=$1 clean=$2
  shift 2
  local best="" peak=0 line t m
  for _ in $(seq "$runs"); do
    [ "$clean" = "-" ] || rm -rf "$clean"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    line=$(tail -n 1 "$work/time.txt")
    t=${line% *}
    m=${line#* }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  [ "$clean" = "-" ] || rm -rf "$clean"
  seconds[$name]=$best
  memory[$name]=$peak
}

ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

print_table() {
  local width=$1 key
  shift
  printf "\n%-${width}s %10s %14s\n" "command" "seconds" "peak RSS KiB"
  for key in "$@"; do printf "%-${width}s %10s %14s\n" "$key" "${seconds[$key]}" "${memory[$key]}"; done
}
