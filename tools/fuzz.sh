#!/usr/bin/env bash
# Grows the fuzzers' committed corpora, outside the test command: runs each
# fuzzer (built by clang with AddressSanitizer and UndefinedBehaviorSanitizer)
# for SECONDS from its corpus in tests/fuzz/corpus/, then keeps as the new
# corpus the smallest set of inputs that reaches all that the old corpus and
# the run reached (libFuzzer's -merge=1). A fuzzer that finds a crash, a leak
# or a hang stops; the input is kept under build/fuzz-findings/ and named,
# the corpus of that fuzzer is left as it was, and the script ends with 1.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 600; the targets to every fuzzer: manifest hive version
# path record seal. Each fuzzer runs in a process of its own, all at once; with
# FUZZ_FORKS=N each runs N processes (libFuzzer's -fork=N), for the slower
# parsers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-600}
[ $# -gt 0 ] && shift
if [[ ! $seconds =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 64
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(manifest hive version path record seal)

build=build/sanitized
cmake --preset sanitized >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

findings=$root/build/fuzz-findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-max_len=4096 -timeout=10)
forks=${FUZZ_FORKS:-1}
[[ $forks =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_FORKS must be a whole number" >&2; exit 64; }
run_flags=()
[ "$forks" -gt 1 ] && run_flags=(-fork="$forks")

pids=()
for t in "${targets[@]}"; do
  [ -d "tests/fuzz/corpus/$t" ] || { echo "no corpus for $t" >&2; exit 64; }
  mkdir -p "$work/$t"
  cp tests/fuzz/corpus/"$t"/* "$work/$t/"
  (cd "$work" && exec "$root/$build/fuzz_$t" "${flags[@]}" "${run_flags[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$findings/$t-" "$work/$t" >"$work/$t.log" 2>&1) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    status=1
    echo "== $t: stopped on a finding; its corpus is left as it was"
    grep -a -E "ERROR|SUMMARY|Test unit written" "$work/$t.log" | head -n 5
    continue
  fi
  before=$(find "tests/fuzz/corpus/$t" -type f | wc -l)
  mkdir "$work/$t.min"
  "$root/$build/fuzz_$t" "${flags[@]}" -merge=1 "$work/$t.min" \
    "tests/fuzz/corpus/$t" "$work/$t" >"$work/$t.merge.log" 2>&1
  rm -f tests/fuzz/corpus/"$t"/*
  cp "$work/$t.min"/* "tests/fuzz/corpus/$t/"
  after=$(find "tests/fuzz/corpus/$t" -type f | wc -l)
  # One process ends with its final stats; forked ones with a running count.
  runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' ||
    grep -a -o '^#[0-9]*' "$work/$t.log" | tail -n 1 | tr -d '#')
  echo "== $t: $runs executions in ${seconds} s; corpus $before -> $after inputs"
done
exit "$status"
