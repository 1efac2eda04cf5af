#!/usr/bin/env bash
# Lints the man page with mandoc: any message at all, down to style, is a
# failure, but for two kinds. The one on the .Os line: mandoc would have the
# system's name there, and the page names the program and its version. And
# the look-up of the SEE ALSO pages in this machine's manual database, which
# tells what the machine has installed, not what the page holds.
# Usage: man_page_lint.sh <mandoc> <man page> <version>
set -euo pipefail
mandoc=$1 page=$2 version=$3

grep -qx "\.Os tridiag $version" "$page" || { echo "FAIL: no line '.Os tridiag $version' in $page" >&2; exit 1; }
messages=$("$mandoc" -Tlint "$page" 2>&1) || true
others=$(grep -v -e ": STYLE: operating system explicitly specified: Os tridiag " \
  -e "^mandoc: outdated mandoc.db lacks [a-z]*([0-9]) entry" \
  -e ": STYLE: referenced manual not found: Xr " <<<"$messages") || true
[ -z "$others" ] || { echo "$others" >&2; exit 1; }
