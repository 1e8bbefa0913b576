# Sourced by the benchmark scripts: finds the qz binary and leaves the
# environment of a plain run; for the scripts that check a run's status and
# peak memory also GNU time and the work folder, and counts the checks.
#
#   bench_find_qz NAME QZ_BINARY
#   bench_plain_environment
#   bench_setup NAME QZ_BINARY WORK_DIR
#
# NAME names the script in messages and its temporary folder; QZ_BINARY
# defaults to build/qz (then build-*-rel/qz, build-*/qz) in the checkout;
# WORK_DIR defaults to a fresh temporary folder, removed at the end.
# bench_find_qz sets qz (an absolute path); bench_setup sets qz, timer,
# work and failures, and leaves the environment of a plain run.
bench_find_qz() {
  local name=$1 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  qz=$2
  if [[ -z "$qz" ]]; then
    for candidate in "$here/build/qz" "$here"/build-*-rel/qz "$here"/build-*/qz; do
      if [[ -x "$candidate" ]]; then qz=$candidate; break; fi
    done
  fi
  if [[ -z "$qz" || ! -x "$qz" ]]; then
    echo "$name: no qz binary found; build it first or name it: bench/$name path/to/qz" >&2
    exit 2
  fi
  qz=$(cd "$(dirname "$qz")" && pwd)/$(basename "$qz")
}

# The program reads these; none may change where it builds or what it does.
bench_plain_environment() {
  unset TMP QZO QZOPT
  export TZ=UTC0
}

bench_setup() {
  local name=$1
  bench_find_qz "$name" "$2"
  timer=/usr/bin/time
  "$timer" -v true >/dev/null 2>&1 || { echo "$name: GNU time (/usr/bin/time -v) is needed" >&2; exit 2; }
  if [[ -n "$3" ]]; then
    work=$3
    mkdir -p "$work"
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/qz_${name%.sh}_XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
  bench_plain_environment
  failures=0
}

check() {  # description, condition result (0 = good)
  if [[ $2 -eq 0 ]]; then echo "  ok:   $1"; else echo "  FAIL: $1"; failures=$((failures + 1)); fi
}
