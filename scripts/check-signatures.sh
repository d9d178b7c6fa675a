#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks a downloaded release by its signatures, in a second: every file
# must match SHA256SUMS, and SHA256SUMS.sig be a good signature of it by a
# key that the allowed signers allow to sign a release as of the release's
# own commit time; names who signed, and each rebuilder whose attestation in
# attestations/ of this repository is a good signature of the same
# SHA256SUMS, each key counted once and never the one that signed the
# release (release/check_signatures.py). Exits 0 only when the release's
# signature is good and every file matches.
#
# Usage: scripts/check-signatures.sh [--allowed-signers FILE] DIR
#   Run from any folder, as a script of a clone of circulo's repository,
#   where it reads the release's plan and attestations. FILE is the clone's
#   packaging/allowed_signers unless given; kept out of DIR, which holds the
#   release's files alone. Needs git and ssh-keygen (Debian packages git
#   and openssh-client).
command -v python3 >/dev/null || { echo "check-signatures.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-check-signatures.sh} exec python3 -B "$(dirname "$0")/../release" check-signatures "$@"
