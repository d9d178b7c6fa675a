#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Keeps what the release root of a release needs, while Debian's archive
# still serves it, so that the release can be made again after the archive
# has moved on: in OUT/debian and OUT/debian-security, laid out as Debian's
# archives are, Debian's own signed InRelease files, the package indexes
# they sign for the release's architectures, and exactly the packages that
# the release's .buildinfo pins, with the third-party sources' packages.
# Any static web server serves OUT; nothing in it needs trusting, as apt
# checks it all against Debian's keys:
#
#   scripts/verify-release.sh --archive URL/debian --security-archive URL/debian-security DIR
#
# Usage: scripts/archive-copy.sh DIR OUT
#   Run in a clone of circulo's repository, which may be newer than the
#   release. DIR is the release (its files checked as verify-release.sh
#   checks a download's); OUT, which must not exist yet, receives the copy,
#   from the Debian archives that apt reaches here.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

(($# == 2)) || fail "usage: scripts/archive-copy.sh DIR OUT"
release=$(realpath -m "$1")
out=$(new_path "$2")
readonly release out
require_commands git:git python3:python3 gpgv:gpgv apt-get:apt
[[ -f /usr/share/keyrings/debian-archive-keyring.gpg ]] ||
    fail "Debian's keys were not found: they come with Debian's package debian-archive-keyring"

work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The release is read once, into a copy of the run's own, as
# verify-release.sh reads a download.
run_killably python3 "$circulo_top/release/download_copy.py" "$release" "$work/release"
version=$(release_version_in "$work/release")
is_release_version "$version" || fail "$release holds no one circulo-VERSION.buildinfo"
use_release_targets "$version" "$work/targets"
run_killably bash "$circulo_top/scripts/check-sums.sh" --table "$work/targets" --as "$release" "$work/release" \
    >/dev/null
run_killably python3 "$circulo_top/release/buildinfo.py" pins "$work/release/circulo-$version.buildinfo" \
    "$version" "$(release_architectures)" >"$work/pins"
find_debian_archives
offered=$(offered_sources | paste -sd,)
echo "$CIRCULO_COMMAND: copying what release $version's root needs from $mirror and $security"
mkdir "$work/copy"
run_killably python3 "$circulo_top/release/mirror_copy.py" "$work/pins" "$offered" "$(release_architectures)" \
    "$work/copy" debian "$mirror" "$release_suite,$release_suite-updates" \
    debian-security "$security" "$release_suite-security"
# Into OUT itself, whatever has come to be there since.
mv --no-clobber --no-target-directory "$work/copy" "$out"
[[ ! -e $work/copy ]] || fail "$2 came to be there while the copy was made; the copy is not moved there"
echo "$CIRCULO_COMMAND: the copy is in $out"
