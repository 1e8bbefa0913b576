#!/bin/bash
# Compares qz with the archivers people reach for, in one run on a corpus of
# about 50 MB built from this machine: compression of the corpus file by
# file and of the whole corpus as one file, decompression (test and
# extract), compressed size and peak memory.  qz runs with every thread it
# may use and with one (QZ_THREADS=1); the peers are gzip -6 and zip -6,
# and when installed pigz -6 and a multi-threaded zip writer
# (7zz a -tzip -mx=5).  Decompression is compared with gzip -d, unzip -t
# and 7zz t.
#
#   bench/run.sh [QZ_BINARY] [WORK_DIR]
#
# QZ_BINARY defaults to build/qz (then build-*-rel/qz, build-*/qz) in the checkout;
# WORK_DIR defaults to a fresh temporary directory, removed at the end.
# Every command runs BENCH_ROUNDS times (default 3) and its fastest round
# counts, since the machine may be shared; peak memory is the largest of
# the rounds.  Ratios are qz time / peer time (below 1: qz is faster).  The
# engine alone is timed by engine_bench (cmake -DQZ_BENCH=ON), which is run
# as well when it is found.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/script_setup.sh"
bench_find_qz run.sh "${1:-}"
bench_plain_environment
for tool in gzip zip unzip; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed for the comparison" >&2; exit 2; }
done
have_pigz=0; command -v pigz >/dev/null && have_pigz=1
have_7zz=0; command -v 7zz >/dev/null && have_7zz=1
rounds=${BENCH_ROUNDS:-3}
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: BENCH_ROUNDS must be a positive number" >&2; exit 2; }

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
# The whole corpus as one file, in a folder of its own.
single=$work/single
mkdir -p "$single"
cat "$corpus"/*.DAT >"$single/ALL.DAT"
printf 'corpus: %d files, %.1f MB in %s; the same as one file of %.1f MB\n' "$count" \
  "$(calc "$total / 1000000")" "$corpus" "$(calc "$(stat -c %s "$single/ALL.DAT") / 1000000")"
printf 'qz: %s, %s processors usable; fastest of %d rounds\n' "$qz" "$(nproc)" "$rounds"

# --- Measuring ---
# Runs a command once under the timer; sets $secs and $peak_kb.
measure_once() {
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
# measure KEY PREPARE COMMAND...: runs PREPARE (a shell function name, or
# "-") before every round, then the command; keeps the fastest time in
# best_secs[KEY] and the largest peak in best_kb[KEY].
declare -A best_secs best_kb
measure() {
  local key=$1 prepare=$2
  shift 2
  local r best="" most=0
  for ((r = 0; r < rounds; r++)); do
    [[ "$prepare" == "-" ]] || "$prepare"
    measure_once "$@"
    if [[ -z "$best" ]] || awk "BEGIN { exit !($secs < $best) }"; then best=$secs; fi
    ((peak_kb > most)) && most=$peak_kb
  done
  best_secs[$key]=$best
  best_kb[$key]=$most
}
ratio() { awk "BEGIN { if ($2 > 0) printf \"%.3f\", $1 / $2; else printf \"-\" }"; }

# The commands, each over a list of files in the current directory.
gzip_each() { for f in "$@"; do gzip -6 -c "$f" >"$out_dir/$f.gz"; done; }
pigz_each() { for f in "$@"; do pigz -6 -c "$f" >"$out_dir/$f.gz"; done; }
gunzip_each() { for f in "$@"; do gzip -d -c "$out_dir/$f.gz" >/dev/null; done; }
export -f gzip_each pigz_each gunzip_each

# One set: compresses the files of the current directory with every tool;
# sets keys PREFIX_qz, PREFIX_qz1, PREFIX_gzip, ... and the sizes.
declare -A size_of
compress_set() {
  local prefix=$1
  shift
  local files=("$@")
  export out_dir=$work/$prefix
  mkdir -p "$out_dir"
  clear_qz() { rm -f "$out_dir/BENCH.ECS"; }
  clear_zip() { rm -f "$out_dir/zip.zip"; }
  clear_7z() { rm -f "$out_dir/7z.zip"; }
  measure "${prefix}_qz" clear_qz env -u QZ_THREADS "$qz" a "$out_dir/BENCH" "${files[@]}"
  size_of[${prefix}_qz]=$(stat -c %s "$out_dir/BENCH.ECS")
  mv "$out_dir/BENCH.ECS" "$out_dir/ALL_THREADS.ECS"
  measure "${prefix}_qz1" clear_qz env QZ_THREADS=1 "$qz" a "$out_dir/BENCH" "${files[@]}"
  size_of[${prefix}_qz1]=$(stat -c %s "$out_dir/BENCH.ECS")
  # Every thread or one: the same archive, byte for byte.
  cmp -s "$out_dir/BENCH.ECS" "$out_dir/ALL_THREADS.ECS" ||
    { echo "run.sh: the archive with every thread differs from the one-thread archive ($prefix)" >&2; exit 1; }
  measure "${prefix}_gzip" - bash -c 'gzip_each "$@"' gzip_each "${files[@]}"
  size_of[${prefix}_gzip]=$(du -cb "$out_dir"/*.gz | tail -1 | cut -f1)
  measure "${prefix}_zip" clear_zip zip -6 -q "$out_dir/zip.zip" "${files[@]}"
  size_of[${prefix}_zip]=$(stat -c %s "$out_dir/zip.zip")
  if ((have_pigz)); then
    out_dir=$work/$prefix/pigz
    mkdir -p "$out_dir"
    measure "${prefix}_pigz" - bash -c 'pigz_each "$@"' pigz_each "${files[@]}"
    size_of[${prefix}_pigz]=$(du -cb "$out_dir"/*.gz | tail -1 | cut -f1)
    out_dir=$work/$prefix
  fi
  if ((have_7zz)); then
    measure "${prefix}_7zz" clear_7z 7zz a -tzip -mx=5 "$out_dir/7z.zip" "${files[@]}"
    size_of[${prefix}_7zz]=$(stat -c %s "$out_dir/7z.zip")
  fi
}

# Prints one table: a row per tool, its time and peak, and qz's time (all
# threads, one thread) over it.
print_table() {
  local title=$1 prefix=$2
  shift 2
  local all=${best_secs[${prefix}_qz]} one=${best_secs[${prefix}_qz1]}
  printf '\n%s\n' "$title"
  printf '  %-30s %9s %10s %12s %14s %12s\n' "" "time" "peak" "bytes" "qz all / it" "qz one / it"
  local key label
  for entry in "$@"; do
    key=${entry%%:*} label=${entry#*:}
    [[ -n "${best_secs[${prefix}_$key]:-}" ]] || continue
    printf '  %-30s %8.2fs %7d KB %12s %14s %12s\n' "$label" "${best_secs[${prefix}_$key]}" \
      "${best_kb[${prefix}_$key]}" "${size_of[${prefix}_$key]:-}" \
      "$(ratio "$all" "${best_secs[${prefix}_$key]}")" "$(ratio "$one" "${best_secs[${prefix}_$key]}")"
  done
}

cd "$corpus"
files=(*.DAT)
compress_set corpus "${files[@]}"
cd "$single"
compress_set single ALL.DAT

# --- Decompression of the corpus archives ---
cd "$corpus"
out_dir=$work/corpus
# Standard input that is not a terminal is read as a list of names, so the
# commands name their files ("+": every entry).
measure dec_qz_t - "$qz" t "$work/corpus/BENCH" +
clear_out() { rm -rf "$work/out"; mkdir -p "$work/out"; }
measure dec_qz_e clear_out "$qz" e "$work/corpus/BENCH" "$work/out/" +
for f in "${files[@]}"; do
  cmp -s "$f" "$work/out/$f" || { echo "run.sh: $f did not come back intact" >&2; exit 1; }
done
measure dec_gzip - bash -c 'gunzip_each "$@"' gunzip_each "${files[@]}"
measure dec_unzip - unzip -t -qq "$work/corpus/zip.zip"
((have_7zz)) && measure dec_7zz - 7zz t "$work/corpus/7z.zip"

print_table "compression, the corpus file by file ($count files)" corpus \
  "qz:qz a (all threads)" "qz1:qz a (QZ_THREADS=1)" "gzip:gzip -6, file by file" "zip:zip -6" \
  "pigz:pigz -6, file by file" "7zz:7zz a -tzip -mx=5"
print_table "compression, the corpus as one file" single \
  "qz:qz a (all threads)" "qz1:qz a (QZ_THREADS=1)" "gzip:gzip -6" "zip:zip -6" \
  "pigz:pigz -6" "7zz:7zz a -tzip -mx=5"
printf '\n  all threads against one: %s of the time on the corpus, %s on the one file\n' \
  "$(ratio "${best_secs[corpus_qz]}" "${best_secs[corpus_qz1]}")" \
  "$(ratio "${best_secs[single_qz]}" "${best_secs[single_qz1]}")"

printf '\ndecompression of the corpus\n'
printf '  %-30s %9s %10s %14s %14s\n' "" "time" "peak" "qz t / it" "qz e / it"
for entry in "dec_qz_t:qz t" "dec_qz_e:qz e" "dec_gzip:gzip -d, file by file" "dec_unzip:unzip -t" "dec_7zz:7zz t"; do
  key=${entry%%:*} label=${entry#*:}
  [[ -n "${best_secs[$key]:-}" ]] || continue
  printf '  %-30s %8.2fs %7d KB %14s %14s\n' "$label" "${best_secs[$key]}" "${best_kb[$key]}" \
    "$(ratio "${best_secs[dec_qz_t]}" "${best_secs[$key]}")" "$(ratio "${best_secs[dec_qz_e]}" "${best_secs[$key]}")"
done

# The engine alone, when its benchmark has been built.
for bench in "$(dirname "$qz")/bench/engine_bench" "$here"/build*/bench/engine_bench; do
  if [[ -x "$bench" ]]; then
    echo
    echo "engine alone ($bench):"
    "$bench" "$corpus"/*.DAT
    break
  fi
done
