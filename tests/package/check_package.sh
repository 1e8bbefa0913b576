#!/bin/sh
# Builds the Debian package from the build tree and checks what it holds.
set -e
build="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$build"
cpack -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents" | grep -q '\./usr/bin/qz$' || { echo "no binary in package"; echo "$contents"; exit 1; }
echo "$contents" | grep -q '\./usr/share/man/man1/qz\.1' || { echo "no manual page in package"; echo "$contents"; exit 1; }
echo "$contents" | grep -q '\./usr/share/bash-completion/completions/qz$' || { echo "no completion in package"; echo "$contents"; exit 1; }
dpkg-deb -f "$deb" Package | grep -qx qz
