#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes a release in dist/: the source archive of HEAD (or the one given),
# and from it, in a fresh Debian root made for the purpose
# (scripts/release-root.sh), every other release file, each program's
# tested, with the third-party sources, the .buildinfo, the bill of
# materials and SHA256SUMS. The same commit gives the same bytes on any
# machine. dist/ is replaced only once every file is made and SHA256SUMS
# matches them: a run that fails, or is ended by a signal, leaves the last
# release as it was, and two runs at once each leave a whole release.
#
# Usage: scripts/dist.sh [--source-archive FILE]
#   In a git checkout the source archive is made from HEAD; in a tree
#   unpacked from one, --source-archive names that archive, which the
#   release must carry.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

usage="usage: scripts/dist.sh [--source-archive FILE]"
given_source_archive=""
case ${1:-} in
"") (($# == 0)) || fail "$usage" ;;
--source-archive)
    (($# == 2)) || fail "$usage"
    given_source_archive=$(realpath -m "$2")
    [[ -f $given_source_archive ]] || fail "$2: no such file"
    ;;
*) fail "$usage" ;;
esac

cd "$circulo_top"
if [[ -e .git ]]; then
    [[ -z $given_source_archive ]] || fail "in a git checkout the source archive is made from HEAD, not given"
    require_commands git:git
else
    # The programs' notices promise the source archive beside them.
    [[ -n $given_source_archive ]] ||
        fail "this tree is no git checkout: give the source archive it was unpacked from," \
            "with --source-archive FILE, for the release to carry it"
fi
version=$(project_version)
is_release_version "$version" || fail "CMakeLists.txt's project() declares no VERSION"

staging=$(mktemp -d dist.new.XXXXXX)
log=$(mktemp "${TMPDIR:-/tmp}/circulo-dist.XXXXXX.log")
# A run ended by a signal leaves nothing behind; a failed one, its log.
trap 'status=$?; rm -rf "$staging"; ((status < 128)) || rm -f "$log"' EXIT
chmod u=rwx,go=rx "$staging"

if [[ -n $given_source_archive ]]; then
    source_archive=$given_source_archive
    made_from=${given_source_archive##*/}
else
    if [[ -n $(git -c "safe.directory=$circulo_top" status --porcelain --untracked-files=no) ]]; then
        echo "$CIRCULO_COMMAND: the checkout has uncommitted changes; the release is of HEAD" >&2
    fi
    source_archive=$staging/circulo-$version.tar.gz
    bash scripts/source-archive.sh "$version" "$source_archive"
    made_from="HEAD ($(git -c "safe.directory=$circulo_top" rev-parse --short HEAD))"
fi

echo "$CIRCULO_COMMAND: making release $version of $made_from in a fresh Debian $release_suite root," \
    "then every file in it, each program tested; it takes a few minutes and about 4 GB in ${TMPDIR:-/tmp}." \
    "The build's output goes to $log"
run_killably bash scripts/release-root.sh --log "$log" "$source_archive" "$staging/release"
bash scripts/check-sums.sh --published "$staging/release" >/dev/null

# One run at a time replaces dist/, whole.
exec 9<.
flock 9
previous=$(mktemp -d dist.old.XXXXXX)
if [[ -d dist ]]; then
    mv dist "$previous/"
fi
mv "$staging/release" dist
rm -rf "$previous"
(cd dist && for file in *; do echo "made: $file"; done)
echo "$CIRCULO_COMMAND: the release is in dist/"
