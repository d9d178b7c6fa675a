#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes a release in dist/: the source archive of HEAD (or the one given),
# and from it, in a fresh Debian 12 root made for the purpose
# (scripts/release-root.sh), every other release file, each program's
# tested, with the third-party sources, the .buildinfo, the bill of
# materials and SHA256SUMS. The same commit gives the same bytes on any
# machine. dist/ is replaced only once every file is made and SHA256SUMS
# matches them: a run that fails leaves the last release as it was, and two
# runs at once each leave a whole release.
#
# Usage: scripts/dist.sh [--source-archive FILE]
#   In a git checkout the source archive is made from HEAD; in a tree
#   unpacked from one, --source-archive names that archive, which the
#   release must carry.
set -euo pipefail

cd "$(dirname "$0")/.."

fail() {
    echo "dist.sh: $*" >&2
    exit 1
}

usage="usage: scripts/dist.sh [--source-archive FILE]"
given_source_archive=""
case ${1:-} in
"") (($# == 0)) || fail "$usage" ;;
--source-archive)
    (($# == 2)) || fail "$usage"
    given_source_archive=$(realpath "$2")
    [[ -f $given_source_archive ]] || fail "$2: no such file"
    ;;
*) fail "$usage" ;;
esac

checkout=$(pwd -P)
readonly checkout
if [[ -e .git ]]; then
    [[ -z $given_source_archive ]] || fail "in a git checkout the source archive is made from HEAD, not given"
    command -v git >/dev/null || fail "git was not found: it comes with Debian's package git"
else
    # The programs' notices promise the source archive beside them.
    [[ -n $given_source_archive ]] ||
        fail "this tree is no git checkout: give the source archive it was unpacked from," \
            "with --source-archive FILE, for the release to carry it"
fi

staging=$(mktemp -d dist.new.XXXXXX)
trap 'rm -rf "$staging"' EXIT
chmod u=rwx,go=rx "$staging"

if [[ -n $given_source_archive ]]; then
    source_archive=$given_source_archive
else
    version=$(sed -n 's/^    VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)
    [[ -n $version ]] || fail "CMakeLists.txt's project() declares no VERSION"
    changes=$(git -c "safe.directory=$checkout" status --porcelain --untracked-files=no)
    if [[ -n $changes ]]; then
        echo "dist.sh: the checkout has uncommitted changes; the release is of HEAD" >&2
    fi
    source_archive=$staging/circulo-$version.tar.gz
    bash scripts/source-archive.sh "$version" "$source_archive"
fi

bash scripts/release-root.sh "$source_archive" "$staging/release"
bash scripts/check-release.sh --sums-only "$staging/release"

# One run at a time replaces dist/, whole.
exec 9<.
flock 9
previous=$(mktemp -d dist.old.XXXXXX)
if [[ -d dist ]]; then
    mv dist "$previous/"
fi
mv "$staging/release" dist
rm -rf "$previous"
echo "== the release is in dist/"
