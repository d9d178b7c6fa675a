#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks a release before it is published, each file as its users will meet
# it: that the folder holds the release whole, then each file by the check
# of its kind (release/check_file.py, which runs alone on one file as
# `python3 -B release check-file FILE`): every target's file of the plan (a
# tarball, the zip, a Debian package, which is also installed in a clean
# root), the source archive, the third-party sources, the bill of materials
# and the .buildinfo. Stops at the first that fails. Every program of the
# release that it runs runs sealed, as an id that no account has, with no
# network and nothing of this machine that it may write (release/sealed.sh);
# piuparts' roots are kept in /var/cache/circulo-check from one check to the
# next, and made afresh a week on.
#
# Usage: scripts/check-release.sh [FOLDER]
#   FOLDER is dist/ by default. Run as root (piuparts works in a chroot),
#   with CycloneDX's validator installed by scripts/install-tools.sh.
command -v python3 >/dev/null || { echo "check-release.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-check-release.sh} exec python3 -B "$(dirname "$0")/../release" check "$@"
