#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Keeps what the release root of a release needs, while Debian's mirror
# still serves it, so that the release can be made again later: in
# OUT/debian and OUT/debian-security, Debian's own signed InRelease files,
# the package indexes they sign for the release's architectures, and exactly
# the packages that the release's .buildinfo pins, with the offered
# third-party sources' packages (release/keep.py). Any static web server
# serves OUT; apt checks it all against Debian's keys:
#
#   scripts/verify-release.sh --archive URL/debian --security-archive URL/debian-security DIR
#
# Usage: scripts/archive-copy.sh DIR OUT
#   Run in a clone of circulo's repository, which may be newer than the
#   release: the suite and architectures are those of the release's own
#   commit. DIR is the release (checked as verify-release.sh checks a
#   download); OUT, which must not exist yet, receives the copy.
command -v python3 >/dev/null || { echo "archive-copy.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-archive-copy.sh} exec python3 -B "$(dirname "$0")/../release" archive-copy "$@"
