#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Proves a downloaded release against this repository, which is the anchor:
# nothing of the download is run, and nothing of it is used before it is
# checked. It is read once, into a folder of the run's own, each entry only
# where it is a regular file within a release file's size (a FIFO is
# refused, never waited on), and all that follows reads that copy. The
# folder must hold exactly the release's files, each matching
# its SHA256SUMS; its source archive must be the one that this repository
# makes of the commit tagged vVERSION (or of HEAD, where no such tag is
# yet); its .buildinfo must pass a strict reading. Then every file is made
# again from that source archive, in a fresh Debian root holding exactly
# the packages, at exactly the versions, that the .buildinfo names
# (release/root.py, --pinned), and built there as another user, in
# another folder, with another umask, time zone, language, host and domain
# name and on half the processors than the release was; and each file is
# compared; where one differs, its sizes, SHA-256s and first differing
# byte are told (nothing of it is unpacked on this machine). Exits 0 only
# when every file is the same.
#
# Usage: scripts/verify-release.sh [--archive URL --security-archive URL] DIR
#   Run in a clone of circulo's repository, as root or as an ordinary user
#   with subordinate ids, as release/root.py says; the clone may be
#   newer than the release. The packages come from this machine's Debian
#   archive, or from the archives given, as release/root.py says.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

usage="usage: scripts/verify-release.sh [--archive URL --security-archive URL] DIR"
archives=()
while [[ ${1:-} == --archive || ${1:-} == --security-archive ]]; do
    (($# >= 2)) || fail "$usage"
    archives+=("$1" "$2")
    shift 2
done
(($# == 1)) || fail "$usage"
release=$(realpath -m "$1")
readonly release
[[ -d $release ]] || fail "$1: no such folder"
require_commands git:git python3:python3 mmdebstrap:mmdebstrap

[[ $(circulo_git rev-parse --show-toplevel 2>/dev/null) == "$circulo_top" ]] ||
    fail "$circulo_top is no git checkout: the check runs in a clone of circulo's repository" \
        "(git clone, then run scripts/verify-release.sh there), never in the download"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/circulo-verify.XXXXXX")
readonly scratch
log=""
# A run ended by a signal leaves nothing behind; a failed one, the log of
# its build, where it came that far.
ended() {
    local status=$1
    rm -rf "$scratch"
    if [[ -n $log ]] && ((status >= 128)); then
        rm -f "$log"
    fi
}
trap 'ended $?' EXIT

# The download is read once, into a copy of the run's own, and nothing
# reads it again: what is checked is what is built from and compared.
run_killably python3 "$circulo_top/release/download_copy.py" "$release" "$scratch/download"
download=$scratch/download
readonly download

# The version is that of the download's one .buildinfo, and names the
# commit to hold it to: the one tagged vVERSION, or HEAD.
version=$(release_version_in "$download")
is_release_version "$version" ||
    fail "$release holds no one circulo-VERSION.buildinfo: download every file of the release into one folder"
made_from=$(release_commit "$version")
commit=${made_from%% *} made_from=${made_from#* }
use_release_targets "$version" "$scratch/targets"

# What the download holds, before anything else: its files' names and sums.
run_killably bash "$circulo_top/scripts/check-sums.sh" --table "$scratch/targets" --as "$release" "$download" \
    >/dev/null ||
    fail "$release is not release $version whole: download every file of it, SHA256SUMS among them," \
        "into a folder of its own"
echo "the files' names and SHA256SUMS: release $version, whole"

# The source archive is the one this repository makes of that commit.
source_archive=$scratch/circulo-$version.tar.gz
run_killably bash "$circulo_top/scripts/source-archive.sh" "$version" "$source_archive" "$commit"
cmp -s "$source_archive" "$download/circulo-$version.tar.gz" ||
    fail "DIFFERENT: circulo-$version.tar.gz is not the source archive of $made_from" \
        "(${commit:0:12}): the release is not made from that source"
echo "the source archive: that of $made_from (${commit:0:12})"

# The .buildinfo is read strictly before the release root takes its pins.
run_killably python3 "$circulo_top/release/buildinfo.py" pins "$download/circulo-$version.buildinfo" "$version" \
    "$(release_architectures)" >/dev/null
echo "the .buildinfo: read, each of its packages a Debian package name and version"

log=$(mktemp "${TMPDIR:-/tmp}/circulo-verify.XXXXXX.log")
echo "$CIRCULO_COMMAND: making every file again in a fresh Debian root of the .buildinfo's packages:" \
    "about 4 minutes and 4 GB in ${TMPDIR:-/tmp}. The build's output goes to $log"
# Nested, its cleaning up after a signal ends within this script's grace.
CIRCULO_NESTED=1 run_killably python3 -B "$circulo_top/release" root --log "$log" "${archives[@]}" \
    --pinned "$download/circulo-$version.buildinfo" --varied "$source_archive" "$scratch/release"

differ=0
while read -r name; do
    if cmp -s "$download/$name" "$scratch/release/$name"; then
        echo "same: $name"
    else
        how_files_differ "$download/$name" "$scratch/release/$name" >"$scratch/how"
        echo "DIFFERENT: $name: $(head -n 1 "$scratch/how")"
        {
            echo "DIFFERENT: $name"
            tail -n +2 "$scratch/how"
        } >>"$log"
        differ=1
    fi
done < <(release_file_names "$version")
((differ == 0)) || fail "the release is not made again byte for byte; how each file differs is in $log"
echo "$CIRCULO_COMMAND: every file of release $version is made again byte for byte"
