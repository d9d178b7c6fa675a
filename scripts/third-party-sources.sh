#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes the release's third-party sources file: for every source whose code
# the release's programs hold and whose licence asks for its source to be
# offered with them (their builds list these in third-party/sources.txt),
# Debian's binary package of that source's code, NAME-source, of the very
# version linked: the upstream source with Debian's changes, as Debian built
# the library from it.
#
# The packages are fetched before the build, which reaches no network: each
# is taken from FETCHED and checked against the SHA-256 that this machine's
# signed package index gives it. A version that FETCHED or the index lacks
# stops the release.
#
# Usage: scripts/third-party-sources.sh FILE EPOCH FETCHED SOURCES_TXT...
#   FILE is the tar made, whose members are dated EPOCH and sorted by name.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

(($# >= 4)) || fail "usage: scripts/third-party-sources.sh FILE EPOCH FETCHED SOURCES_TXT..."
file=$1
epoch=$2
fetched=$3
shift 3
require_commands apt-cache:apt dpkg-deb:dpkg tar:tar

top=$(basename "$file" .tar)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/$top"

sort -u -- "$@" | while read -r source version; do
    [[ -n $source ]] || continue
    package=$source-source
    expected=$(indexed_sha256 "$package" "$version")
    [[ -n $expected ]] ||
        fail "$package $version, the source of the $source linked, is not in this machine's package index"
    deb=$fetched/$(source_package_file "$source" "$version")
    [[ -f $deb ]] || fail "$package $version, the source of the $source linked, was not fetched into $fetched"
    [[ $(sha256sum <"$deb" | cut -d' ' -f1) == "$expected" ]] ||
        fail "$package $version as fetched is not the one the package index names"
    cp "$deb" "$work/$top/"
done

chmod -R u=rwX,go=rX "$work/$top"
LC_ALL=C tar --create --file="$work/sources.tar" --directory="$work" --format=gnu --sort=name \
    --owner=0 --group=0 --numeric-owner --mtime="@$epoch" "$top"
mv "$work/sources.tar" "$file"
