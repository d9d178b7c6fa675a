#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Proves a downloaded release against this repository: reads it once into
# a copy of the run's own, holds it to exactly the files, as the plan of
# the commit tagged vVERSION (else HEAD) names them, and their SHA256SUMS,
# its source archive to the one this repository makes of that commit, its
# .buildinfo to a strict reading; then makes every file again in a fresh
# Debian root of the .buildinfo's packages, varied, and compares each
# (release/verify.py). Exits 0 only when every file is the same.
#
# Usage: scripts/verify-release.sh [--archive URL --security-archive URL] [--attest FILE NAME] DIR
#   Run in a clone of circulo's repository, as root or as an ordinary user
#   with subordinate ids; the clone may be newer than the release. The
#   packages come from this machine's Debian mirror, or from the mirrors
#   given (a copy that scripts/archive-copy.sh made, or Debian's snapshots).
#   --attest FILE NAME: once every file is the same, signs the SHA256SUMS
#   made again with the rebuilder's key FILE (NAME's in
#   packaging/allowed_signers) into attestations/VERSION/NAME.sig.
command -v python3 >/dev/null || { echo "verify-release.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-verify-release.sh} exec python3 -B "$(dirname "$0")/../release" verify "$@"
