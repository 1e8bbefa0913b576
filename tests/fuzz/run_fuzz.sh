#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (address and undefined
# behaviour sanitizers on) and runs every target for SECONDS each, all at
# once, starting from the checked-in seeds and regression inputs.
#
#   tests/fuzz/run_fuzz.sh SECONDS [TARGET...]
#
# CI: 30 to 60 seconds; long runs: the same with a big number.  Prints the
# executions of every target and fails when any target found a crash, a
# leak, undefined behaviour, a timeout (an input decoding for more than 10
# seconds counts as a hang) or an out-of-memory.  Each such input is copied
# into tests/fuzz/regressions/<target>/, where the replay test (ordinary
# test build) runs it from then on; fix the fault and keep the file.
#
# Environment: QZ_FUZZ_BUILD (build directory, default build-fuzz-clang in
# the checkout), QZ_FUZZ_WORK (working corpora and logs, default a fresh
# temporary directory, kept when a target failed), QZ_FUZZ_SEQUENTIAL=1 to
# run one target after the other.
set -euo pipefail

if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: run_fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QZ_FUZZ_BUILD:-$root/build-fuzz-clang}
all_targets=(fuzz_header fuzz_test_run fuzz_list_run fuzz_extract_run fuzz_delete_run fuzz_add_run fuzz_update_run
             fuzz_split_search
             fuzz_decode_qz1 fuzz_decode_qz2 fuzz_decode_qz3
             fuzz_decode_qz4 fuzz_decode_qz5 fuzz_decode_lzs fuzz_decode_lz5)
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")

command -v clang++ >/dev/null || { echo "run_fuzz.sh: clang++ is needed" >&2; exit 2; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZ_FUZZ=ON -DQZ_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

work=${QZ_FUZZ_WORK:-$(mktemp -d)}
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local t=$1
  local corpus="$work/$t/corpus" artifacts="$work/$t/artifacts"
  # The archive targets share the archive seeds.
  local seeds="$here/corpus/$t"
  case $t in fuzz_list_run | fuzz_extract_run | fuzz_delete_run | fuzz_add_run | fuzz_update_run) seeds="$here/corpus/fuzz_test_run" ;; esac
  mkdir -p "$corpus" "$artifacts" "$seeds" "$here/regressions/$t"
  # The first directory takes what the run finds; the checked-in ones are
  # only read.  Standard output (listings) is closed: only the error stream,
  # with the per-file lines and any crash report, goes to the log.
  (cd "$work/$t" && "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len=16384 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
     "$corpus" "$seeds" "$here/regressions/$t") >"$work/$t/log" 2>&1
}

pids=()
for t in "${targets[@]}"; do
  if [[ "${QZ_FUZZ_SEQUENTIAL:-0}" == 1 ]]; then
    run_target "$t" || true
  else
    run_target "$t" &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

failed=0
printf '%-18s %14s %10s  %s\n' target executions exec/s result
for t in "${targets[@]}"; do
  log="$work/$t/log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=("$work/$t/artifacts"/*)
  if [[ -e "${found[0]}" ]]; then
    failed=1
    for a in "${found[@]}"; do cp "$a" "$here/regressions/$t/"; done
    printf '%-18s %14s %10s  %s\n' "$t" "${execs:-?}" "${rate:-?}" \
      "FAILED: ${#found[@]} input(s) kept in tests/fuzz/regressions/$t/ (log: $log)"
  elif [[ -z "$execs" ]]; then
    failed=1
    printf '%-18s %14s %10s  %s\n' "$t" "?" "?" "FAILED: no final statistics (log: $log)"
  else
    printf '%-18s %14s %10s  %s\n' "$t" "$execs" "$rate" ok
  fi
done

if [[ $failed != 0 ]]; then
  echo "run_fuzz.sh: failures found; working corpora and logs kept in $work" >&2
  exit 1
fi
[[ -n "${QZ_FUZZ_WORK:-}" ]] || rm -rf "$work"
