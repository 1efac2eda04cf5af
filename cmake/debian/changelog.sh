#!/usr/bin/env bash
# Writes the Debian changelog of the packages from CHANGELOG.md, whose
# sections are headed "## <version> - <YYYY-MM-DD>": each paragraph or item
# of a section becomes an item of its entry, a line ending in a colon a
# heading of the items below it, and the entry is signed by the maintainer.
# Usage: changelog.sh <CHANGELOG.md> <package version> <maintainer> <output>
set -euo pipefail
source_file=$1 version=$2 maintainer=$3 output=$4

entries=$(
  in_section=
  item_open=
  sign() { [ -z "$in_section" ] || printf '\n -- %s  %s\n\n' "$maintainer" "$date"; }
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ ^##\ ([0-9][0-9.]*)\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
      sign
      date=$(date -u -R -d "${BASH_REMATCH[2]}")
      printf 'tridiag (%s) unstable; urgency=medium\n\n' "${BASH_REMATCH[1]}"
      in_section=1 item_open= entry_started=
    elif [[ $line == "## "* ]]; then
      echo "changelog.sh: a section heading without '<version> - <date>': $line" >&2
      exit 1
    elif [ -z "$in_section" ]; then
      continue
    elif [ -z "$line" ]; then
      item_open=
    elif [ -z "$item_open" ] && [[ $line == *: ]]; then
      [ -z "$entry_started" ] || echo
      printf '  %s\n' "$line"
      entry_started=1
    elif [[ $line == "- "* ]]; then
      printf '  * %s\n' "${line#- }"
      item_open=1 entry_started=1
    elif [ -n "$item_open" ]; then
      printf '    %s\n' "${line#  }"
    else
      printf '  * %s\n' "$line"
      item_open=1 entry_started=1
    fi
  done <"$source_file"
  sign
)
first=$(head -n 1 <<<"$entries")
[ "$first" = "tridiag ($version) unstable; urgency=medium" ] ||
  { echo "changelog.sh: the first section of $source_file is not version $version: $first" >&2; exit 1; }
printf '%s\n' "$entries" >"$output"
