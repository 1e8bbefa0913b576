#!/bin/bash
# Many small files: a tree of DIRS directories x FILES files (default
# 100 x 1000 = 100,000 files of 100 to 2000 bytes of varied text), timed for
#   create   qz a -r -x ARC '*.*'   against  zip -q -r -6   and  tar czf
#   update   qz u -r -x ARC '*.*'   against  zip -q -r -u   (nothing newer)
#   extract  qz x ARC OUT/ +        against  unzip -q       and  tar xzf
# in one run, printing the times and the ratios qz / zip and qz / tar
# (below 1: qz is faster).  It also checks that the archive holds every
# file and that the extracted tree equals the source.  When strace is
# installed it also counts the system calls per extracted file, on an
# archive of the first directory's files, and per added file in making it.
#
#   bench/scale.sh [QZ_BINARY] [DIRS] [FILES]
#
# QZ_BINARY defaults to build/qz (then any build-*-rel/qz, build-*/qz).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/script_setup.sh"
bench_find_qz scale.sh "${1:-}"
dirs=${2:-100}
files=${3:-1000}
for tool in zip unzip tar gzip awk; do
  command -v "$tool" >/dev/null || { echo "scale.sh: $tool is needed for the comparison" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qz_scale_XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_plain_environment

echo "qz: $qz"
echo "building $dirs x $files files in $work/tree ..."
mkdir -p "$work/tree"
awk -v dirs="$dirs" -v files="$files" -v root="$work/tree" 'BEGIN {
  split("archive entry header level packed stored window match tree code block table signal commit rename hold build bytes name list", w, " ")
  x = 12345
  for (d = 0; d < dirs; d++) {
    dir = sprintf("%s/D%03d", root, d)
    system("mkdir -p " dir)
    for (f = 0; f < files; f++) {
      x = (x * 1103515245 + 12345) % 2147483648
      size = 100 + x % 1901
      path = sprintf("%s/F%04d.TXT", dir, f)
      text = ""
      line = 1
      while (length(text) < size) {
        text = text line
        for (k = 0; k < 3 + x % 7; k++) {
          x = (x * 1103515245 + 12345) % 2147483648
          text = text " " w[1 + int(x / 65536) % 20]
          if (x % 5 == 0) text = text (x % 977)
        }
        text = text "\n"
        line++
      }
      printf "%s", substr(text, 1, size) > path
      close(path)
    }
  }
}'
total=$((dirs * files))
bytes=$(du -sb "$work/tree" | cut -f1)
echo "tree: $total files, $bytes bytes (with directories)"

seconds() {  # seconds of a command, its output discarded; stdin from /dev/null
  local start end
  start=$(date +%s.%N)
  "$@" </dev/null >/dev/null 2>"$work/last.err" || { echo "failed: $*" >&2; tail -5 "$work/last.err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
# zip -u says "nothing to do" with status 12.
zip_update() { zip -q -r -u "$@" || [[ $? -eq 12 ]]; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

cd "$work/tree"
sync
qz_create=$(seconds "$qz" a -r -x "$work/ARC.ECS" '*.*')
zip_create=$(seconds zip -q -r -6 "$work/tree.zip" .)
tar_create=$(seconds tar czf "$work/tree.tgz" .)

held=$("$qz" l "$work/ARC.ECS" + </dev/null 2>/dev/null | awk '/^ +[0-9]+ file/{n=$1} END {print n+0}')
if [[ "$held" -ne "$total" ]]; then
  echo "scale.sh: the archive holds $held entries, not $total" >&2
  exit 1
fi

qz_update=$(seconds "$qz" u -r -x "$work/ARC.ECS" '*.*')
zip_update=$(seconds zip_update "$work/tree.zip" .)

mkdir "$work/qz_out" "$work/zip_out" "$work/tar_out"
cd "$work"
qz_extract=$(seconds "$qz" x "$work/ARC.ECS" "$work/qz_out/" +)
zip_extract=$(seconds unzip -q "$work/tree.zip" -d "$work/zip_out")
tar_extract=$(seconds tar xzf "$work/tree.tgz" -C "$work/tar_out")

# Stored names are upper case, like the generated ones.
if ! diff -r -q "$work/tree" "$work/qz_out" >/dev/null; then
  echo "scale.sh: the extracted tree differs from the source" >&2
  exit 1
fi

size_of() { stat -c %s "$1"; }
printf '\n%-10s %8s %8s %8s %10s %10s\n' step qz zip tar "qz/zip" "qz/tar"
printf '%-10s %8s %8s %8s %10s %10s\n' create "$qz_create" "$zip_create" "$tar_create" \
  "$(ratio "$qz_create" "$zip_create")" "$(ratio "$qz_create" "$tar_create")"
printf '%-10s %8s %8s %8s %10s %10s\n' update "$qz_update" "$zip_update" - "$(ratio "$qz_update" "$zip_update")" -
printf '%-10s %8s %8s %8s %10s %10s\n' extract "$qz_extract" "$zip_extract" "$tar_extract" \
  "$(ratio "$qz_extract" "$zip_extract")" "$(ratio "$qz_extract" "$tar_extract")"
printf '%-10s %8s %8s %8s %10s %10s\n' size "$(size_of "$work/ARC.ECS")" "$(size_of "$work/tree.zip")" \
  "$(size_of "$work/tree.tgz")" "$(ratio "$(size_of "$work/ARC.ECS")" "$(size_of "$work/tree.zip")")" \
  "$(ratio "$(size_of "$work/ARC.ECS")" "$(size_of "$work/tree.tgz")")"

# System calls per added and per extracted file: `qz a -x` of the first
# directory alone, and `qz x` of that archive, under strace -c -f (the counts
# include the per-file lines and progress marks the program writes).
# Skipped where strace cannot run.
if command -v strace >/dev/null; then
  first=
  for d in "$work"/tree/*/; do first=${d%/}; break; done
  one=$(find "$first" -maxdepth 1 -type f | wc -l)
  if (cd "$first" &&
      strace -c -f -o "$work/strace_add.txt" "$qz" a -x "$work/ADD.ECS" '*.*' </dev/null >/dev/null 2>&1); then
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace_add.txt")
    printf '\nsystem calls per added file (strace -c -f, %d files): %s\n' "$one" \
      "$(awk -v c="$calls" -v n="$one" 'BEGIN { if (n > 0 && c > 0) printf "%.1f", c / n; else print "n/a" }')"
  fi
  mkdir "$work/one_out"
  if (cd "$first" && "$qz" a -x "$work/ONE.ECS" '*.*' </dev/null >/dev/null 2>&1) &&
     strace -c -f -o "$work/strace.txt" "$qz" x "$work/ONE.ECS" "$work/one_out/" + </dev/null >/dev/null 2>&1; then
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
    printf '\nsystem calls per extracted file (strace -c -f, %d files): %s\n' "$one" \
      "$(awk -v c="$calls" -v n="$one" 'BEGIN { if (n > 0 && c > 0) printf "%.1f", c / n; else print "n/a" }')"
  fi
fi
