#!/bin/sh
# The program configures, builds and installs with GoogleTest out of CMake's
# sight; asking for the tests without it stops the configure with a message
# that says what to do.
#   check_build_without_gtest.sh CMAKE SOURCE_DIR
set -e
cmake="$1"
src="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
hidden=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

if ! "$cmake" -S "$src" -B "$out/build" -G Ninja "$hidden" >"$out/configure.log" 2>&1; then
  cat "$out/configure.log"
  echo "configuring without GoogleTest failed"
  exit 1
fi
grep -q "GoogleTest not found" "$out/configure.log" || { cat "$out/configure.log"; echo "no word that the tests are left out"; exit 1; }
if ninja -C "$out/build" -t targets all | grep -q '^test_'; then
  echo "test programs configured without GoogleTest"
  exit 1
fi
"$cmake" --build "$out/build" --target qz -j 4 >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; echo "qz did not build"; exit 1; }
"$out/build/qz" --version | grep -q '^qz [0-9]' || { echo "the built qz does not run"; exit 1; }

"$cmake" --install "$out/build" --prefix "$out/root" >/dev/null
for f in bin/qz share/man/man1/qz.1 share/bash-completion/completions/qz; do
  [ -f "$out/root/$f" ] || { echo "not installed: $f"; exit 1; }
done

# Asked for explicitly, the tests need GoogleTest.
if "$cmake" -S "$src" -B "$out/asked" -G Ninja "$hidden" -DQZ_TESTS=ON >"$out/asked.log" 2>&1; then
  echo "QZ_TESTS=ON configured without GoogleTest"
  exit 1
fi
grep -q "install_test_packages.sh" "$out/asked.log" || { cat "$out/asked.log"; echo "no hint how to get GoogleTest"; exit 1; }
