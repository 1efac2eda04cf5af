#!/usr/bin/env bash
# Builds the Debian packages from this build, unpacks them without installing,
# checks their files and fields, and runs the unpacked program through a piped
# session on the example system from its documents.
# Usage: debian_packages.sh <scratch directory>
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
scratch=$1
version=$TRIDIAG_VERSION

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$TRIDIAG_BUILD_DIR/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }

program_deb=$(echo "$scratch"/out/tridiag_"$version"_*.deb)
development_deb=$(echo "$scratch"/out/libmatrix6-dev_"$version"_*.deb)
[ -f "$program_deb" ] || fail "no program package in $scratch/out"
[ -f "$development_deb" ] || fail "no development package in $scratch/out"

dpkg-deb -x "$program_deb" "$scratch/program"
dpkg-deb -x "$development_deb" "$scratch/development"
check_tree "$scratch/program" "${program_files[@]/#/usr/}"
check_tree "$scratch/development" "${development_files[@]/#/usr/}"

for deb in "$program_deb" "$development_deb"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
done
depends=$(dpkg-deb -f "$program_deb" Depends)
for library in libc6 libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "the program package does not depend on $library: $depends"
done

session=$scratch/session
mkdir "$session"
cp "$scratch/program/usr/share/doc/tridiag/example.txt" "$session/system.txt"
(cd "$session" && printf '1 system.txt\n2\n\033' | "$scratch/program/usr/bin/tridiag" >screen.txt) ||
  fail "the unpacked program ended with status $?"
cmp "$session/result.txt" "$TRIDIAG_SOURCE_DIR/tests/fixtures/example_result.txt" ||
  fail "the unpacked program wrote another result.txt"
echo "packages: $(basename "$program_deb") ($depends), $(basename "$development_deb")"
