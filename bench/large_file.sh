#!/bin/bash
# The largest files: a sparse file of 4 GB - 1 bytes (the most a 32-bit size
# field holds) is added with one thread (QZ_THREADS=1) and extracted with a
# peak memory below 4 MB, and added with every thread within 64 MiB, giving
# the same archive; a file of 4 GiB is refused with a clear message, leaving
# no archive.  Slow (it compresses 4 GB twice and writes 4 GB), so not part
# of the tests.
#
#   bench/large_file.sh [QZ_BINARY] [WORK_DIR]
#
# WORK_DIR (default: a fresh temporary directory) needs about 4 GB free for
# the extracted copy.
set -euo pipefail

source "$(dirname "$0")/script_setup.sh"
bench_setup large_file.sh "${1:-}" "${2:-}"
limit_kb=4096
threads_limit_kb=65536

# Runs qz under GNU time (with one thread unless THREADS is set, "" for
# every thread); prints the status, seconds and peak memory (KB).
measure() {
  local log=$1; shift
  local env_args=(env QZ_THREADS="${THREADS-1}")
  [[ -z "${THREADS-1}" ]] && env_args=(env -u QZ_THREADS)
  set +e
  "$timer" -v -o "$work/time.txt" "${env_args[@]}" "$qz" "$@" </dev/null >"$log.out" 2>"$log.err"
  local status=$?
  set -e
  local peak secs
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  echo "$status $secs $peak"
}

cd "$work"
echo "qz: $qz"
echo "work: $work"

echo "1. a sparse file of 4294967295 bytes"
rm -f BIG.DAT MAX.ECS
truncate -s 4294967295 BIG.DAT
read -r status secs peak < <(measure add a MAX.ECS BIG.DAT)
echo "  add:     status $status, $secs, peak $peak KB, archive $(stat -c %s MAX.ECS 2>/dev/null || echo none) bytes"
check "add ends with status 0" $([[ $status -eq 0 ]]; echo $?)
check "add peak memory below 4 MB" $([[ $peak -lt $limit_kb ]]; echo $?)
rm -f ALL.ECS
read -r status secs peak < <(THREADS="" measure add_all a ALL.ECS BIG.DAT)
echo "  add, every thread: status $status, $secs, peak $peak KB"
check "add with every thread ends with status 0" $([[ $status -eq 0 ]]; echo $?)
check "add with every thread at most 64 MiB" $([[ $peak -le $threads_limit_kb ]]; echo $?)
check "every thread gives the archive of one thread" $(cmp -s ALL.ECS MAX.ECS; echo $?)
rm -f ALL.ECS
mkdir -p out
rm -f out/BIG.DAT
read -r status secs peak < <(measure extract e MAX.ECS out/ +)
echo "  extract: status $status, $secs, peak $peak KB, size $(stat -c %s out/BIG.DAT 2>/dev/null || echo none)"
check "extract ends with status 0" $([[ $status -eq 0 ]]; echo $?)
check "extract peak memory below 4 MB" $([[ $peak -lt $limit_kb ]]; echo $?)
check "the extracted file is 4294967295 zero bytes" \
  $([[ $(stat -c %s out/BIG.DAT) -eq 4294967295 ]] && cmp -s out/BIG.DAT BIG.DAT; echo $?)
rm -f out/BIG.DAT
read -r status secs peak < <(measure test t MAX.ECS +)
echo "  test:    status $status, $secs, peak $peak KB"
check "test ends with status 0" $([[ $status -eq 0 ]]; echo $?)

echo "2. a sparse file of 4294967296 bytes (4 GiB)"
rm -f HUGE.DAT HUGE.ECS
truncate -s 4294967296 HUGE.DAT
read -r status secs peak < <(measure huge a HUGE.ECS HUGE.DAT)
echo "  add:     status $status, $secs, peak $peak KB"
echo "  message: $(tr '\r' '\n' <huge.err | grep -v '^$' | tail -1)"
check "the add is refused (status 1 or 2)" $([[ $status -eq 1 || $status -eq 2 ]]; echo $?)
check "no archive is left" $([[ ! -e HUGE.ECS ]]; echo $?)
check "no temporary file is left" $([[ -z $(ls -A | grep '^QZTMP' || true) ]]; echo $?)
check "the message names the file" $(grep -q 'HUGE.DAT' huge.err; echo $?)
rm -f HUGE.DAT BIG.DAT

echo "failures: $failures"
[[ $failures -eq 0 ]]
