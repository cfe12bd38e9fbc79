# Shared by the benchmark scripts (source it): the driver, the generated
# trees and images, timing with peak memory, and the table of rows.
#
#   bench_setup NAME BUILD_DIR TOOL...   sets $bench, $runs and $work (removed on exit)
#   make_trees                           $work/small: 10,000 files of 3,000 bytes in 100 folders
#                                        $work/many: 100,000 files of 3,000 bytes in 1,000 folders
#                                        $work/half: three files of 128 MiB
#                                        $work/large: three files of 256 MiB
#   make_images                          $work/TREE.iso of each tree (xorriso -as mkisofs -J -R)
#   measure KEY LABEL CLEAN COMMAND...   registers one command; CLEAN (or "-") is removed before
#                                        each run of it and after the last
#   row KEY_OURS KEY_OTHER...            registers one table row: our command against the others
#   run_all                              runs every registered command RUNS times (default 3),
#                                        round by round, so that all of them share the machine's
#                                        moods alike; the fastest wall time and the largest peak
#                                        resident size of each count
#   print_rows TITLE                     one line per row: our time and memory, the best other
#                                        tool's, and their ratio against the goal
#   print_growth WHAT KEY_A KEY_B [N_A N_B]
#                                        our cost per entry (trees small and many, or the
#                                        N_A and N_B entries given) or per GiB (trees half
#                                        and large) at two sizes
#
# Times are taken with the shell's microsecond clock around /usr/bin/time,
# which reports the peak resident size.

readonly ratio_goal=0.80
readonly small_entries=10100 many_entries=101000  # files and folders below the root
readonly half_bytes=$((3 * 128 * 1024 * 1024)) large_bytes=$((3 * 256 * 1024 * 1024))
# How the rows name the trees that make_trees makes.
declare -A -r shown=([small]="10,000 files" [many]="100,000 files" [half]="3 x 128 MiB" [large]="3 x 256 MiB")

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

# Generation is quick: the 100 folders of small files are made eight at a
# time, the tree of 100,000 files is ten copies of them side by side, and the
# large files are copies of one file of random bytes.
make_trees() {
  echo "Generating the trees in $work ..."
  local i copy
  mkdir -p "$work/small" "$work/many" "$work/half" "$work/large"
  for ((i = 0; i < 100; i++)); do
    (
      folder=$(printf '%s/small/folder_%04d' "$work" "$i")
      mkdir "$folder"
      head -c 300000 /dev/urandom | split -b 3000 -d -a 3 - "$folder/file_"
    ) &
    if ((i % 8 == 7)); then wait; fi
  done
  wait
  for ((copy = 0; copy < 10; copy++)); do
    (
      for ((i = 0; i < 100; i++)); do
        cp -r "$(printf '%s/small/folder_%04d' "$work" "$i")" "$(printf '%s/many/folder_%04d' "$work" $((copy * 100 + i)))"
      done
    ) &
  done
  wait
  head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/large/big_1.bin"
  head -c $((128 * 1024 * 1024)) "$work/large/big_1.bin" > "$work/half/big_1.bin"
  for i in 2 3; do
    cp "$work/large/big_1.bin" "$work/large/big_$i.bin" &
    cp "$work/half/big_1.bin" "$work/half/big_$i.bin" &
  done
  wait
}

# The four images side by side.
make_images() {
  echo "Making their images with xorriso ..."
  local tree
  for tree in small many half large; do
    xorriso -as mkisofs -quiet -J -R -o "$work/$tree.iso" "$work/$tree" 2>/dev/null &
  done
  wait
}

# Reads every generated file once, so that every command finds them in the page cache.
warm_cache() {
  find "$work" -type f -exec cat {} + >/dev/null
}

declare -A command_of clean_of label_of seconds memory best_us
measure_keys=()
row_keys=()

measure() {
  local key=$1 label=$2 clean=$3
  shift 3
  command_of[$key]=$(printf '%q ' "$@")
  clean_of[$key]=$clean
  label_of[$key]=$label
  measure_keys+=("$key")
}

row() { row_keys+=("$*"); }

remove() {
  local start
  start=$(now_us)
  rm -rf "$1"
  [ -z "${BENCH_VERBOSE:-}" ] || echo "  removed $1 in $(($(now_us) - start)) us" >&2
}

# Microseconds of the shell's clock.
now_us() {
  local t=$EPOCHREALTIME
  echo $((10#${t/./}))
}

run_once() {
  local key=$1 clean=${clean_of[$1]} start end us peak
  [ "$clean" = "-" ] || remove "$clean"
  start=$(now_us)
  if ! eval "/usr/bin/time -f %M -o $(printf '%q' "$work/time.txt") ${command_of[$key]}" >/dev/null 2>"$work/stderr.txt"; then
    echo "failed: ${command_of[$key]}" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
  end=$(now_us)
  us=$((end - start))
  peak=$(tail -n 1 "$work/time.txt")
  [ -z "${BENCH_VERBOSE:-}" ] || echo "  $key $us us $peak KiB" >&2
  if [ -z "${best_us[$key]:-}" ] || [ "$us" -lt "${best_us[$key]}" ]; then best_us[$key]=$us; fi
  if [ -z "${memory[$key]:-}" ] || [ "$peak" -gt "${memory[$key]}" ]; then memory[$key]=$peak; fi
}

run_all() {
  local round key
  for ((round = 1; round <= runs; round++)); do
    echo "Round $round of $runs ..."
    for key in "${measure_keys[@]}"; do run_once "$key"; done
  done
  for key in "${measure_keys[@]}"; do
    [ "${clean_of[$key]}" = "-" ] || remove "${clean_of[$key]}"
    seconds[$key]=$(awk -v us="${best_us[$key]}" 'BEGIN { printf "%.3f", us / 1e6 }')
  done
}

print_rows() {
  local title=$1 line ours others other best ratio verdict all_ok=1
  printf '\n%s (fastest of %d runs; peak resident size in KiB)\n' "$title" "$runs"
  printf '%-26s %9s %9s   %-32s %9s %9s %7s\n' "row" "vardex s" "KiB" "best other tool" "s" "KiB" "ratio"
  for line in "${row_keys[@]}"; do
    read -r ours others <<<"$line"
    best=""
    for other in $others; do
      if [ -z "$best" ] || [ "${best_us[$other]}" -lt "${best_us[$best]}" ]; then best=$other; fi
    done
    ratio=$(awk -v a="${best_us[$ours]}" -v b="${best_us[$best]}" 'BEGIN { printf "%.2f", a / b }')
    if awk -v r="$ratio" -v g="$ratio_goal" 'BEGIN { exit !(r <= g) }'; then verdict=ok; else verdict="ABOVE GOAL"; all_ok=0; fi
    printf '%-26s %9s %9s   %-32s %9s %9s %7s  %s\n' "${label_of[$ours]}" "${seconds[$ours]}" "${memory[$ours]}" \
      "${label_of[$best]}" "${seconds[$best]}" "${memory[$best]}" "$ratio" "$verdict"
  done
  if [ "$all_ok" = 1 ]; then echo "Every row is at most $ratio_goal of the best other tool."
  else echo "Some rows are above the goal of $ratio_goal."; fi
}

# Our cost per unit at two sizes: growth is linear when the two figures agree.
print_growth() {
  local what=$1 a=$2 b=$3 na=${4:-} nb=${5:-}
  case $a in *small*) na=$small_entries nb=$many_entries ;; esac
  if [ -n "$na" ]; then
    awk -v ua="${best_us[$a]}" -v ub="${best_us[$b]}" -v na="$na" -v nb="$nb" -v w="$what" \
      'BEGIN { printf "%-9s per entry: %6.1f us at %d entries, %6.1f us at %d entries (x%.2f)\n", w, ua / na, na, ub / nb, nb, (ub / nb) / (ua / na) }'
  else
    awk -v ua="${best_us[$a]}" -v ub="${best_us[$b]}" -v ba="$half_bytes" -v bb="$large_bytes" -v w="$what" \
      'BEGIN { g = 1024 * 1024 * 1024; printf "%-9s per GiB:   %6.3f s at %d MiB, %6.3f s at %d MiB (x%.2f)\n", w, ua / 1e6 / (ba / g), ba / 1048576, ub / 1e6 / (bb / g), bb / 1048576, (ub / bb) / (ua / ba) }'
  fi
}
