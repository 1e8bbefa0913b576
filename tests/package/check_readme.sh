#!/bin/sh
# The README opens the way .ci/run and a new user rely on: a title, one
# sentence, then a code block of exactly two commands (build and try qz;
# install what the tests need, build and run them in parallel), and an
# install step.
#   check_readme.sh README
set -eu
readme="$1"
fail() { echo "$1"; exit 1; }
[ "$(sed -n 1p "$readme")" = "# qz" ] || fail "the first line is not the title"
block=$(awk '/^```/ { if (++fence == 2) exit; next } fence == 1' "$readme")
[ "$(echo "$block" | wc -l)" -eq 2 ] || fail "the first code block is not two commands: $block"
first=$(echo "$block" | sed -n 1p)
second=$(echo "$block" | sed -n 2p)
case "$first" in
  *"--target qz"*"./build/qz "*) ;;
  *) fail "the first command does not build and run qz: $first" ;;
esac
case "$second" in
  "tools/install_test_packages.sh && "*"ctest "*"-j"*) ;;
  *) fail "the second command does not install, build and test in parallel: $second" ;;
esac
before=$(awk '/^```/ { exit } { print }' "$readme" | grep -c .)
[ "$before" -eq 2 ] || fail "more than a title and a sentence before the commands"
grep -q '^sudo cmake --install build$' "$readme" || fail "no install step"
