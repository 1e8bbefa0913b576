#!/bin/sh
# Installs the Debian packages that building and testing qz need, and only
# those that are missing.  Run as root it installs them without a question
# (no terminal needed); run as anyone else it prints the one command that
# would install them and stops with status 1.  Nothing missing: status 0 and
# no output.
#
#   tools/install_test_packages.sh [fuzz]
#
# The tests: cmake, g++ and ninja-build (the build), libgtest-dev (the test
# programs), nasm (the self-extractor's stub is assembled again and compared),
# dosbox (self-extracting programs are run), groff-base (the manual page
# check).  "fuzz" adds clang and its runtime for the fuzz targets.
set -eu

packages="cmake g++ ninja-build libgtest-dev nasm dosbox groff-base"
for group in "$@"; do
  case "$group" in
    fuzz) packages="$packages clang libclang-rt-14-dev" ;;
    *) echo "usage: install_test_packages.sh [fuzz]" >&2; exit 2 ;;
  esac
done

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "sudo apt-get install$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update </dev/null
# shellcheck disable=SC2086  # one word per package
apt-get install -y --no-install-recommends $missing </dev/null
