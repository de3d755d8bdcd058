#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in a build folder of
# their own and runs each over its committed corpus. Exits non-zero when a
# target crashes or breaks an invariant.
#
#   tools/run_fuzzers.sh            20000 runs per target, a tenth of them for
#                                   the document check (a few seconds each; CI)
#   tools/run_fuzzers.sh 1000000    that many runs per target (the same share)
#   tools/run_fuzzers.sh 300s       five minutes per target
#
# New inputs that a run finds go to the build folder, never into the
# committed corpus; a crashing input is kept as build/fuzz/artifacts/<target>-crash-*.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QELTO_FUZZ_BUILD_DIR:-$root/build/fuzz}"
budget="${1:-20000}"
targets=(fuzz_sanitize_filename_component fuzz_sanitize_company_name fuzz_decide_validation fuzz_examine_document)
# Forms are short; a document needs room for a small PDF or Word package,
# and takes a hundred times longer to examine: it gets a tenth of the runs.
declare -A max_len=([fuzz_examine_document]=16384)
declare -A runs_share=([fuzz_examine_document]=10)

if ! [[ "$budget" =~ ^([0-9]+)s$ || "$budget" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [runs | seconds followed by s]" >&2
  exit 2
fi

cmake -S "$root/tests/fuzz" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# The validation target makes its fixture files in the temporary folder; a
# crash leaves them behind, so they go to the build folder.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
  found="$build/found/$target"
  mkdir -p "$found" "$build/artifacts"
  if [[ "$budget" =~ ^([0-9]+)s$ ]]; then
    limit=(-max_total_time="${BASH_REMATCH[1]}")
  else
    limit=(-runs="$((budget / ${runs_share[$target]:-1}))")
  fi
  echo "== $target (${limit[*]})"
  if ! "$build/$target" "${limit[@]}" -max_len="${max_len[$target]:-4096}" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" \
      "$found" "$root/tests/fuzz/corpus/$target" 2>"$build/$target.log"; then
    tail -n 40 "$build/$target.log" >&2
    echo "$target: FAILED (log: $build/$target.log)" >&2
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log" || true
    echo "$target: passed"
  fi
done
exit "$status"
