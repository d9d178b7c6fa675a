#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks a downloaded release by its signatures, in a second: SHA256SUMS.sig
# must be a good signature of its SHA256SUMS by a key that the allowed
# signers allow to sign a release, and every file must match SHA256SUMS;
# names who signed, and each rebuilder whose attestation in attestations/
# of this repository is a good signature of the same SHA256SUMS
# (release/check_signatures.py). Exits 0 only when the release's signature
# is good and every file matches.
#
# Usage: scripts/check-signatures.sh [--allowed-signers FILE] DIR
#   Run in a clone of circulo's repository; FILE is its
#   packaging/allowed_signers unless given. Needs ssh-keygen (Debian
#   package openssh-client).
command -v python3 >/dev/null || { echo "check-signatures.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-check-signatures.sh} exec python3 -B "$(dirname "$0")/../release" check-signatures "$@"
