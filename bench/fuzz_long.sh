#!/usr/bin/env bash
# A long fuzzing session: every target for SECONDS (default one hour) each,
# all at once.  See tests/fuzz/run_fuzz.sh.
#
#   bench/fuzz_long.sh [SECONDS] [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3600}
[[ $# -gt 0 ]] && shift
exec "$here/tests/fuzz/run_fuzz.sh" "$seconds" "$@"
