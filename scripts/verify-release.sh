#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Proves a release: checks its SHA256SUMS, then makes every file again from
# the release's own source archive, in a fresh Debian 12 root holding
# exactly the packages, at exactly the versions, that the release's
# .buildinfo names (scripts/release-root.sh --pinned), and built there as
# another user, in another folder, with another umask, time zone, language,
# host and domain name and on half the processors than the release was.
# Then compares every file, and names each that differs, with diffoscope's
# account of the difference where diffoscope is installed. Exits 0 only
# when every file is the same.
#
# Usage: scripts/verify-release.sh DIR
#   Run in the source tree or in the unpacked source archive, as root or as
#   an ordinary user with subordinate ids, as scripts/release-root.sh says.
set -euo pipefail

fail() {
    echo "verify-release.sh: $*" >&2
    exit 1
}

(($# == 1)) || fail "usage: scripts/verify-release.sh DIR"
release=$(realpath "$1")
readonly release
[[ -d $release ]] || fail "$1: no such folder"
cd "$(dirname "$0")/.."

bash scripts/check-release.sh --sums-only --any-modes "$release"
# The .buildinfo names the version, and so the source archive.
buildinfos=("$release"/circulo-*.buildinfo)
[[ -f ${buildinfos[0]} && ${#buildinfos[@]} == 1 ]] || fail "$release holds no one .buildinfo"
buildinfo=${buildinfos[0]}
version=$(sed -n 's/^Version: //p' "$buildinfo")
source_archive=$release/circulo-$version.tar.gz
[[ -f $source_archive ]] || fail "$release holds no source archive circulo-$version.tar.gz"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/circulo-verify.XXXXXX")
readonly scratch
trap 'rm -rf "$scratch"' EXIT

echo "== making $release's files again, in a root of its .buildinfo's packages"
bash scripts/release-root.sh --pinned "$buildinfo" --varied "$source_archive" "$scratch/release"

echo "== comparing $release with the files made again"
differ=0
diff <(cd "$release" && LC_ALL=C ls -A) <(cd "$scratch/release" && LC_ALL=C ls -A) || {
    echo "DIFFERENT: the files made again are not those of $release (< $release, > made again)" >&2
    differ=1
}
for file in "$release"/*; do
    name=${file##*/}
    [[ -f $scratch/release/$name ]] || continue
    if cmp -s "$file" "$scratch/release/$name"; then
        echo "same: $name"
    else
        echo "DIFFERENT: $name" >&2
        if command -v diffoscope >/dev/null; then
            diffoscope --text - "$file" "$scratch/release/$name" >&2 || true
        fi
        differ=1
    fi
done
((differ == 0)) || fail "the release is not made again byte for byte"
echo "== every file of $release is made again byte for byte"
