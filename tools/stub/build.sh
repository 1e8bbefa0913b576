#!/bin/sh
# Assembles the self-extractor's stub (tools/stub/stub.asm) into
# tools/stub/stub.bin and packs the image into src/format/stub_block.cpp.
# Both results are checked in, so an ordinary build needs neither nasm nor
# the packer; the format tests fail when either is stale.
#
#   tools/stub/build.sh [path to qz_packer]
# The packer defaults to the one in build/ (cmake --build build --target
# qz_packer).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
packer=${1:-$root/build/tools/packer/qz_packer}

nasm -f bin -o "$here/stub.bin" "$here/stub.asm"
size=$(wc -c < "$here/stub.bin")
if [ "$size" -ne 1913 ]; then
  echo "build.sh: the stub image is $size bytes, not 1913" >&2
  exit 1
fi
"$packer" "$here/stub.bin" "$root/src/format/stub_block.cpp" kStubBlock
