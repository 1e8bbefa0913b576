#!/bin/sh
# The package installer, run against stand-ins for dpkg-query, id and
# apt-get: nothing missing means silence and status 0; missing packages are
# installed without a question by root and named in one sudo line otherwise.
#   check_install_script.sh SOURCE_DIR
set -eu
script="$1/tools/install_test_packages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Reports every package installed except those listed in $MISSING.
cat >"$work/bin/dpkg-query" <<'SHIM'
#!/bin/sh
eval "package=\${$#}"  # the last argument
for p in $MISSING; do
  if [ "$p" = "$package" ]; then echo "dpkg-query: no packages found matching $package" >&2; exit 1; fi
done
printf 'install ok installed'
SHIM
cat >"$work/bin/id" <<'SHIM'
#!/bin/sh
echo "$FAKE_UID"
SHIM
# Logs each call with the frontend setting and whether input is a terminal.
cat >"$work/bin/apt-get" <<'SHIM'
#!/bin/sh
if [ -t 0 ]; then input=terminal; else input=none; fi
echo "$DEBIAN_FRONTEND $input $*" >>"$APT_LOG"
SHIM
chmod +x "$work/bin/"*

fail() { echo "$1"; exit 1; }
run() {  # FAKE_UID MISSING [ARGS...]
  uid="$1" missing="$2"
  shift 2
  rm -f "$work/apt.log" && touch "$work/apt.log"
  set +e
  PATH="$work/bin:$PATH" FAKE_UID="$uid" MISSING="$missing" APT_LOG="$work/apt.log" DEBIAN_FRONTEND="" \
    sh "$script" "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}

run 1000 ""
[ "$status" -eq 0 ] || fail "nothing missing: status $status"
[ ! -s "$work/out" ] || fail "nothing missing: standard output"
[ ! -s "$work/err" ] || fail "nothing missing: error output"
[ ! -s "$work/apt.log" ] || fail "nothing missing: apt-get ran"

run 1000 "nasm dosbox"
[ "$status" -eq 1 ] || fail "not root: status $status"
[ ! -s "$work/out" ] || fail "not root: standard output"
[ "$(cat "$work/err")" = "sudo apt-get install nasm dosbox" ] || fail "not root: $(cat "$work/err")"
[ ! -s "$work/apt.log" ] || fail "not root: apt-get ran"

run 0 "nasm dosbox"
[ "$status" -eq 0 ] || fail "root: status $status: $(cat "$work/err")"
expected="noninteractive none update
noninteractive none install -y --no-install-recommends nasm dosbox"
[ "$(cat "$work/apt.log")" = "$expected" ] || fail "root: apt-get calls: $(cat "$work/apt.log")"

run 1000 "clang" fuzz
[ "$(cat "$work/err")" = "sudo apt-get install clang" ] || fail "fuzz group: $(cat "$work/err")"
run 1000 "clang"
[ "$status" -eq 0 ] || fail "clang is asked for without the fuzz group"

run 1000 "" nonsense
[ "$status" -eq 2 ] || fail "unknown group: status $status"
