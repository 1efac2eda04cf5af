#!/usr/bin/env bash
# Runs lintian on the Debian packages that debian_packages.sh built: any error
# or warning fails, with no tag suppressed.
# Usage: debian_packages_lintian.sh <lintian> <directory of the .deb files>
set -euo pipefail
lintian=$1 packages=$2

debs=("$packages"/*.deb)
[ ${#debs[@]} -eq 2 ] || { echo "FAIL: not two packages in $packages: ${debs[*]}" >&2; exit 1; }
"$lintian" --fail-on error,warning "${debs[@]}"
