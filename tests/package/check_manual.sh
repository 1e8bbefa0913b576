#!/bin/sh
# The manual page renders without a single warning.
set -e
page="$1"
warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH $section\$" "$page" || grep -q "^\.SH \"$section\"\$" "$page" || { echo "missing section $section"; exit 1; }
done
