#!/bin/bash
# Peak memory of qz a with every thread on trees that mix one large file
# with many that helpers compress ahead, where results pile up behind the
# large file or beside its split search: each run must stay within 64 MiB
# and give the archive of QZ_THREADS=1 byte for byte.  Times are printed
# against the one-thread run (all threads / one thread).
#
#   bench/peak_memory.sh [QZ_BINARY] [PIECES_DIR] [WORK_DIR]
#
# PIECES_DIR holds the files of 1 to 3.3 MB the trees are made of, for
# example the corpus folder that bench/run.sh keeps in its WORK_DIR; without
# it, about 40 pieces of 1.4 MB are made from this machine's libraries and
# documents.  WORK_DIR (default: a fresh temporary directory) needs about
# 700 MB.
set -euo pipefail

source "$(dirname "$0")/script_setup.sh"
bench_setup peak_memory.sh "${1:-}" "${3:-}"
limit_kb=65536

pieces=()
if [[ -n "${2:-}" ]]; then
  pieces=("$2"/*.DAT)
else
  mkdir -p "$work/pieces"
  n=0
  out=$(printf '%s/pieces/P%02d.DAT' "$work" $n)
  : >"$out"
  while IFS= read -r -d '' f; do
    cat "$f" >>"$out" 2>/dev/null || continue
    if (($(stat -c %s "$out") >= 1400000)); then
      n=$((n + 1))
      ((n < 40)) || break
      out=$(printf '%s/pieces/P%02d.DAT' "$work" $n)
      : >"$out"
    fi
  done < <(find /usr/lib/x86_64-linux-gnu /usr/share/doc -type f -size -2M -print0 2>/dev/null | sort -z)
  pieces=("$work"/pieces/P*.DAT)
fi
((${#pieces[@]} >= 10)) || { echo "peak_memory.sh: fewer than 10 pieces" >&2; exit 2; }

# The trees.  Copies are hard links: the same bytes under other names.
big=$work/BIG.DAT
[[ -s "$big" ]] || cat "${pieces[@]}" "${pieces[@]}" "${pieces[@]}" >"$big"
make_tree() { rm -rf "$work/tree"; mkdir -p "$work/tree"; }
link_copies() {  # prefix, count
  local k
  for ((k = 0; k < $2; k++)); do ln -f "${pieces[k % ${#pieces[@]}]}" "$(printf '%s/tree/%s%03d.DAT' "$work" "$1" $k)"; done
}
noise_files() {  # prefix, count
  local k
  for ((k = 0; k < $2; k++)); do
    head -c $((1000000 + (k * 977777) % 3000000)) /dev/urandom >"$(printf '%s/tree/%s%03d.DAT' "$work" "$1" $k)"
  done
}

# Runs qz a in the tree with the given threads; sets secs and peak (KB).
measure() {  # archive, threads ("" for all)
  rm -f "$1"
  local env_args=(env -u QZ_THREADS)
  [[ -n "$2" ]] && env_args=(env QZ_THREADS="$2")
  (cd "$work/tree" && "$timer" -v -o "$work/time.txt" "${env_args[@]}" "$qz" a -x "$1" '*.*' </dev/null >/dev/null 2>&1)
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time.txt")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
}

run_tree() {  # title
  local files bytes
  files=$(ls "$work/tree" | wc -l)
  bytes=$(du -cbl "$work/tree" | tail -1 | cut -f1)
  printf '%s: %d files, %.1f MB\n' "$1" "$files" "$(awk "BEGIN { print $bytes / 1000000 }")"
  measure "$work/ONE.ECS" 1
  local one_secs=$secs one_peak=$peak
  measure "$work/ALL.ECS" ""
  printf '  all threads: %6.2fs, peak %6d KB; one thread: %6.2fs, peak %6d KB; all / one: %.3f\n' \
    "$secs" "$peak" "$one_secs" "$one_peak" "$(awk "BEGIN { print $secs / $one_secs }")"
  check "peak memory with all threads at most 64 MiB" $([[ $peak -le $limit_kb ]]; echo $?)
  check "the archive is the one of one thread" $(cmp -s "$work/ONE.ECS" "$work/ALL.ECS"; echo $?)
}

cd "$work"
echo "qz: $qz, $(nproc) processors usable"
echo "work: $work"

make_tree
link_copies P "${#pieces[@]}"
run_tree "1. the pieces alone"

make_tree
ln -f "$big" "$work/tree/A0.DAT"
link_copies B 130
run_tree "2. one large file first, then 130 pieces"

make_tree
ln -f "$big" "$work/tree/A0.DAT"
noise_files N 60
run_tree "3. one large file first, then 60 files that do not compress"

make_tree
link_copies B 130
ln -f "$big" "$work/tree/Z.DAT"
run_tree "4. 130 pieces, then one large file"

make_tree
for ((g = 0; g < 20; g++)); do
  head -c 6000000 < <(cat "${pieces[g % ${#pieces[@]}]}" "${pieces[(g + 1) % ${#pieces[@]}]}" \
    "${pieces[(g + 2) % ${#pieces[@]}]}") >"$(printf '%s/tree/G%02dA.DAT' "$work" $g)"
  for s in B C D; do
    head -c $((1500000 + g * 10000)) /dev/urandom >"$(printf '%s/tree/G%02d%s.DAT' "$work" $g $s)"
  done
done
run_tree "5. 20 files of 6 MB, each followed by 3 that do not compress"

echo "failures: $failures"
[[ $failures -eq 0 ]]
