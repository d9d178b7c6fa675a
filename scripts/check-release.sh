#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks a release before it is published, each file as its users will meet
# it: that the folder holds the release whole (release/sums.py), then
# each file by the check of its kind in scripts/check/, each of which runs
# alone on one file: every target's file of packaging/targets (a Linux
# archive, the zip, a Debian package, which is also installed in a clean
# root), the source archive, the third-party sources, the bill of materials
# and the .buildinfo. Stops at the first that fails.
#
# Usage: scripts/check-release.sh [FOLDER]
#   FOLDER is dist/ by default. Run as root (piuparts works in a chroot),
#   with the npm registry in reach (for CycloneDX's validator).
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

(($# <= 1)) || fail "usage: scripts/check-release.sh [FOLDER]"
release=$(realpath -m "${1:-dist}")
((EUID == 0)) || fail "run as root: piuparts installs the Debian package in a chroot"
version=$(python3 -B "$circulo_top/release" sums --published "$release")
echo "$release: release $version, whole, each file matching SHA256SUMS"

checks=$circulo_top/scripts/check
while read -r _ pattern kind _; do
    file=$release/${pattern/VERSION/$version}
    bash "$checks/$kind.sh" "$file"
    if [[ $kind == deb ]]; then
        bash "$checks/deb-install.sh" "$file"
    fi
done < <(table_rows target)
bash "$checks/source-archive.sh" "$release/circulo-$version.tar.gz"
bash "$checks/sources.sh" "$release/circulo-$version-third-party-sources.tar"
bash "$checks/bom.sh" "$release/circulo-$version.cdx.json"
bash "$checks/buildinfo.sh" "$release/circulo-$version.buildinfo"
echo "every file of $release is as it should be"
