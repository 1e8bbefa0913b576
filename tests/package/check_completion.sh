#!/usr/bin/env bash
# The bash completion offers the command letters and the options that the
# usage text lists, .ECS archives (and directories) for the archive, any
# file after it, and keeps names with blanks or pattern characters whole.
#   check_completion.sh COMPLETION_FILE USAGE_TEXT
set -euo pipefail
completion=$(realpath "$1")
usage=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir dir
touch A.ECS b.ecs notes.txt 'two words.ECS' -- -x

# shellcheck source=/dev/null
source "$completion"
complete -p qz >/dev/null

fail() { echo "$1"; exit 1; }
# The replies for a command line whose last word is being completed, one
# per line, sorted.
replies() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _qz 2>/dev/null
  if ((${#COMPREPLY[@]})); then printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort; fi
}
expect() {  # EXPECTED WORDS...
  local expected="$1"
  shift
  local got
  got=$(replies "$@")
  [ "$got" = "$(printf '%s' "$expected" | LC_ALL=C sort)" ] || fail "qz completion of '$*': got
$got
expected
$expected"
}

# The letters as the usage text lists them, two to a line ("  a: Add files").
letters() {  # the heading of the list
  tr -d '\r' <"$usage" | awk -v head="$1" '
    /^</ { inside = ($0 == head); next }
    /^-/ { inside = 0 }
    inside { for (i = 1; i <= NF; i++) if ($i ~ /^.:$/) print substr($i, 1, 1) }'
}
commands=$(letters "<command>")
options=$(letters "<option>" | sed 's/^/-/'; printf '%s\n' '-?' --help --version)
[ "$(echo "$commands" | wc -l)" -eq 12 ] || fail "usage text commands not found: $commands"
[ "$(echo "$options" | wc -l)" -eq 19 ] || fail "usage text options not found: $options"

expect "$commands" qz ""
expect "$commands" qz -x ""
expect "x" qz x
expect "$options" qz -
expect "$options" qz a arc notes.txt -   # a file named -x is not a pattern match
expect "--help" qz --h
expect "--version" qz a --v

# The archive: .ECS in any case, and directories, nothing else.
expect "A.ECS
b.ecs
dir
two words.ECS" qz a ""
expect "A.ECS
b.ecs
dir
two words.ECS" qz -r a ""
expect "two words.ECS" qz e tw
# Files after the archive, and a response file after @.
expect "-x
A.ECS
b.ecs
dir
notes.txt
two words.ECS" qz a arc ""
expect "notes.txt" qz a arc n
expect "@notes.txt" qz a arc @n
expect "notes.txt" qz a arc @list n
