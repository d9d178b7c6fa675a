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
#   DIR is the release (checked as verify-release.sh checks a download);
#   OUT, which must not exist yet, receives the copy, from the Debian
#   archives that apt reaches here.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

(($# == 2)) || fail "usage: scripts/archive-copy.sh DIR OUT"
release=$(realpath -m "$1")
out=$(realpath -m "$2")
readonly release out
[[ ! -e $out ]] || fail "$2 is there already"
require_commands python3:python3 gpgv:gpgv apt-get:apt
[[ -f /usr/share/keyrings/debian-archive-keyring.gpg ]] ||
    fail "Debian's keys were not found: they come with Debian's package debian-archive-keyring"
version=$(bash "$circulo_top/scripts/check-sums.sh" "$release")
mirror=$(debian_archive Debian)
security=$(debian_archive Debian-Security)
[[ -n $mirror && -n $security ]] || fail "apt reaches no Debian archive or no security archive here"

work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$circulo_top/scripts/buildinfo.py" pins "$release/circulo-$version.buildinfo" "$version" \
    "$(release_architectures)" >"$work/pins"
offered=$(awk '$1 !~ /^#/ && $2 == "yes" { print $1 }' "$circulo_top/packaging/third-party-licenses" | paste -sd,)
echo "$CIRCULO_COMMAND: copying what release $version's root needs from $mirror and $security"
mkdir "$work/copy"
run_killably python3 "$circulo_top/scripts/archive_copy.py" "$work/pins" "$offered" "$(release_architectures)" \
    "$work/copy" debian "$mirror" "$release_suite,$release_suite-updates" \
    debian-security "$security" "$release_suite-security"
mv "$work/copy" "$out"
echo "$CIRCULO_COMMAND: the copy is in $out"
