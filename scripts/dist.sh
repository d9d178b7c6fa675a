#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes a release in dist/: the source archive of HEAD (or the one given),
# and from it, in a fresh Debian root made for the purpose
# (release/root.py), every other release file, each program's
# tested, with the third-party sources, the .buildinfo, the bill of
# materials and SHA256SUMS. The same commit gives the same bytes on any
# machine. dist/ is replaced only once every file is made and SHA256SUMS
# matches them: a run that fails, or is ended by a signal, leaves the last
# release as it was, and two runs at once each leave a whole release.
#
# Usage: scripts/dist.sh [--unreleased] [--source-archive FILE]
#   In a git checkout the source archive is made from HEAD; in a tree
#   unpacked from one, --source-archive names that archive, which the
#   release must carry. A version names one set of bytes: while CHANGELOG.md
#   has changes under "Unreleased", it stops, as they are no version's yet,
#   unless --unreleased makes a trial of the release, not to be published.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

usage="usage: scripts/dist.sh [--unreleased] [--source-archive FILE]"
given_source_archive=""
unreleased=false
while (($# > 0)); do
    case $1 in
    --unreleased) unreleased=true && shift ;;
    --source-archive)
        (($# >= 2)) || fail "$usage"
        given_source_archive=$(realpath -m "$2")
        [[ -f $given_source_archive ]] || fail "$2: no such file"
        shift 2
        ;;
    *) fail "$usage" ;;
    esac
done

cd "$circulo_top"
require_commands mmdebstrap:mmdebstrap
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
trial=""
if [[ $(grep -m 1 '^## ' CHANGELOG.md) == "## Unreleased" ]]; then
    $unreleased || fail "CHANGELOG.md has changes since $version under \"Unreleased\": cut a version first" \
        "(HACKING.md: Making a release), or make a trial, not to be published, with --unreleased"
    trial="a trial (with CHANGELOG.md's unreleased changes) of "
fi

staging=$(mktemp -d dist.new.XXXXXX)
log=""
# A run ended by a signal leaves nothing behind; a failed one, the log of
# its build, where it came that far.
trap 'status=$?; rm -rf "$staging"; [[ -z $log ]] || ((status < 128)) || rm -f "$log"' EXIT
chmod u=rwx,go=rx "$staging"

if [[ -n $given_source_archive ]]; then
    source_archive=$given_source_archive
    made_from=${given_source_archive##*/}
else
    if [[ -n $(circulo_git status --porcelain --untracked-files=no) ]]; then
        echo "$CIRCULO_COMMAND: the checkout has uncommitted changes; the release is of HEAD" >&2
    fi
    source_archive=$staging/circulo-$version.tar.gz
    run_killably bash scripts/source-archive.sh "$version" "$source_archive"
    made_from="HEAD ($(circulo_git rev-parse --short HEAD))"
fi

log=$(mktemp "${TMPDIR:-/tmp}/circulo-dist.XXXXXX.log")
echo "$CIRCULO_COMMAND: making ${trial}release $version of $made_from in a fresh Debian $release_suite root," \
    "then every file in it, each program tested; it takes a few minutes and about 4 GB in ${TMPDIR:-/tmp}." \
    "The build's output goes to $log"
# Nested, its cleaning up after a signal ends within this script's grace.
CIRCULO_NESTED=1 run_killably python3 -B release root --log "$log" "$source_archive" "$staging/release"
run_killably bash scripts/check-sums.sh --published "$staging/release" >/dev/null

# One run at a time replaces dist/, whole.
exec 9<.
# Held by the open folder, which the shell keeps once flock has it: the
# wait for another run is one that a signal ends.
run_killably flock 9
previous=$(mktemp -d dist.old.XXXXXX)
if [[ -d dist ]]; then
    mv dist "$previous/"
fi
mv "$staging/release" dist
rm -rf "$previous"
(cd dist && for file in *; do echo "made: $file"; done)
echo "$CIRCULO_COMMAND: the release is in dist/"
