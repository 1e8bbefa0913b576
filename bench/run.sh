#!/bin/bash
# Compares qz with gzip on a corpus of about 50 MB built from this machine:
# compression time (qz a vs gzip -6), decompression time (qz t and qz e vs
# gzip -d), compression ratio and peak memory.  Single-threaded, one run.
#
#   bench/run.sh [QZ_BINARY] [WORK_DIR]
#
# QZ_BINARY defaults to build/qz (then any build-*/qz) in the checkout;
# WORK_DIR defaults to a fresh temporary directory, removed at the end.
# Ratios are printed as qz time / gzip time (below 1: qz is faster) and
# qz size / gzip size.  The engine alone is timed by engine_bench
# (cmake -DQZ_BENCH=ON), which is run as well when it is found.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
qz=${1:-}
if [[ -z "$qz" ]]; then
  for candidate in "$here/build/qz" "$here"/build-*/qz; do
    if [[ -x "$candidate" ]]; then qz=$candidate; break; fi
  done
fi
if [[ -z "$qz" || ! -x "$qz" ]]; then
  echo "run.sh: no qz binary found; build it first or name it: bench/run.sh path/to/qz" >&2
  exit 2
fi
qz=$(cd "$(dirname "$qz")" && pwd)/$(basename "$qz")
command -v gzip >/dev/null || { echo "run.sh: gzip is needed for the comparison" >&2; exit 2; }

# Peak memory comes from GNU time.
timer=/usr/bin/time
if ! "$timer" -v true >/dev/null 2>&1; then
  echo "run.sh: GNU time (/usr/bin/time -v) is missing; installing the 'time' package" >&2
  if command -v apt-get >/dev/null && { [[ $(id -u) -eq 0 ]] || command -v sudo >/dev/null; }; then
    sudo_cmd=""; [[ $(id -u) -eq 0 ]] || sudo_cmd=sudo
    $sudo_cmd apt-get install -y time >/dev/null || true
  fi
  if ! "$timer" -v true >/dev/null 2>&1; then
    echo "run.sh: could not install 'time'; peak memory will not be measured" >&2
    timer=""
  fi
fi

work=${2:-}
cleanup=""
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/qz_bench.XXXXXX")
  cleanup=$work
fi
trap '[[ -n "$cleanup" ]] && rm -rf "$cleanup"' EXIT
corpus=$work/corpus
mkdir -p "$corpus"

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

# --- The corpus: text, source and binaries, ~1 MB per file, short names ---
# Files are concatenations, so that every name fits the archive's 8.3 form.
# Already compressed files (.gz, .xz, ...) are left out.
build_part() {  # prefix, megabytes, find arguments...
  local prefix=$1 megabytes=$2
  shift 2
  local n=0 size=0 limit=$((megabytes * 1024 * 1024)) out
  out=$(printf '%s/%s%02d.DAT' "$corpus" "$prefix" "$n")
  : >"$out"
  while IFS= read -r -d '' f; do
    case "$f" in *.gz|*.xz|*.bz2|*.zst|*.zip|*.png|*.jpg) continue ;; esac
    cat "$f" >>"$out" 2>/dev/null || continue
    size=$(stat -c %s "$out")
    if ((size >= 1024 * 1024)); then
      limit=$((limit - size))
      ((limit > 0)) || return 0
      n=$((n + 1))
      out=$(printf '%s/%s%02d.DAT' "$corpus" "$prefix" "$n")
      : >"$out"
    fi
  done < <(find "$@" -type f -size -4M -print0 2>/dev/null | sort -z)
  [[ -s "$out" ]] || rm -f "$out"
}
build_part TXT 18 /usr/share/doc /usr/share/common-licenses /usr/share/perl* /usr/share/dict
build_part SRC 16 /usr/include /usr/lib/python3*
build_part BIN 16 /usr/bin /usr/lib/x86_64-linux-gnu
total=$(du -cb "$corpus"/*.DAT | tail -1 | cut -f1)
count=$(ls "$corpus" | wc -l)
printf 'corpus: %d files, %.1f MB in %s\n' "$count" "$(calc "$total / 1000000")" "$corpus"

# --- Measuring ---
# Runs a command under the timer; sets $secs and $peak_kb.
measure() {
  local log=$work/time.log
  if [[ -n "$timer" ]]; then
    "$timer" -v -o "$log" "$@" </dev/null >/dev/null 2>"$work/stderr.log" || { cat "$work/stderr.log" >&2; return 1; }
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$log")
    peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  else
    local start end
    start=$(date +%s.%N)
    "$@" </dev/null >/dev/null 2>"$work/stderr.log" || { cat "$work/stderr.log" >&2; return 1; }
    end=$(date +%s.%N)
    secs=$(calc "$end - $start")
    peak_kb=0
  fi
}
ratio() { awk "BEGIN { printf \"%.3f\", $1 / $2 }"; }

cd "$corpus"
files=(*.DAT)

# gzip, one file at a time into .gz copies.
mkdir -p "$work/gz"
gzip_all() { for f in "${files[@]}"; do gzip -6 -c "$f" >"$work/gz/$f.gz"; done; }
gunzip_all() { for f in "${files[@]}"; do gzip -d -c "$work/gz/$f.gz" >/dev/null; done; }
export -f gzip_all gunzip_all
export work
measure bash -c "$(declare -p files); gzip_all"
gzip_c=$secs gzip_c_kb=$peak_kb
gzip_size=$(du -cb "$work"/gz/*.gz | tail -1 | cut -f1)
measure bash -c "$(declare -p files); gunzip_all"
gzip_d=$secs

# qz: add, test, extract.
rm -f "$work/BENCH.ECS"
measure "$qz" a "$work/BENCH" "${files[@]}"
qz_a=$secs qz_a_kb=$peak_kb
qz_size=$(stat -c %s "$work/BENCH.ECS")
# Standard input that is not a terminal is read as a list of names, so the
# commands name their files ("+": every entry).
measure "$qz" t "$work/BENCH" +
qz_t=$secs qz_t_kb=$peak_kb
mkdir -p "$work/out"
measure "$qz" e "$work/BENCH" "$work/out/" +
qz_e=$secs qz_e_kb=$peak_kb
for f in "${files[@]}"; do
  cmp -s "$f" "$work/out/$f" || { echo "run.sh: $f did not come back intact" >&2; exit 1; }
done

printf '\n%-28s %10s %10s %8s\n' "" "qz" "gzip" "qz/gzip"
printf '%-28s %9.2fs %9.2fs %8s\n' "compress (a / -6)" "$qz_a" "$gzip_c" "$(ratio "$qz_a" "$gzip_c")"
printf '%-28s %9.2fs %9.2fs %8s\n' "decompress, test (t / -d)" "$qz_t" "$gzip_d" "$(ratio "$qz_t" "$gzip_d")"
printf '%-28s %9.2fs %9.2fs %8s\n' "decompress, extract (e / -d)" "$qz_e" "$gzip_d" "$(ratio "$qz_e" "$gzip_d")"
printf '%-28s %10d %10d %8s\n' "compressed bytes" "$qz_size" "$gzip_size" "$(ratio "$qz_size" "$gzip_size")"
printf '%-28s %9.2f%% %9.2f%%\n' "size / original" "$(calc "100 * $qz_size / $total")" \
  "$(calc "100 * $gzip_size / $total")"
if [[ -n "$timer" ]]; then
  printf '%-28s %8d KB %7d KB\n' "peak memory (a / -6)" "$qz_a_kb" "$gzip_c_kb"
  printf '%-28s %8d KB %7d KB\n' "peak memory (t, e)" "$qz_t_kb" "$qz_e_kb"
fi

# The engine alone, when its benchmark has been built.
for bench in "$(dirname "$qz")/bench/engine_bench" "$here"/build*/bench/engine_bench; do
  if [[ -x "$bench" ]]; then
    echo
    echo "engine alone ($bench):"
    "$bench" "$corpus"
    break
  fi
done
