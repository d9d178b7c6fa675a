#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Signs a release that is to be published: its SHA256SUMS, with the
# maintainer's OpenSSH key, in the namespace circulo-release, into
# SHA256SUMS.sig beside it (release/sign_release.py). Refuses a folder that
# does not hold one release whole, a key that packaging/allowed_signers
# does not allow to sign the release as of its commit time (before writing
# anything), and a signature there already unless told to replace it.
#
# Usage: scripts/sign-release.sh --key FILE [--replace] DIR
#   FILE is the private key (or, where ssh-agent holds it, its public key),
#   whose public key packaging/allowed_signers names for circulo-release.
command -v python3 >/dev/null || { echo "sign-release.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-sign-release.sh} exec python3 -B "$(dirname "$0")/../release" sign "$@"
