#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes a release in dist/: the source archive of HEAD (or the one given),
# and from it, in a fresh Debian root made for the purpose, every other
# release file, each program tested, with the third-party sources, the
# .buildinfo, the bill of materials and SHA256SUMS (release/dist.py).
#
# Usage: scripts/dist.sh [--unreleased] [--source-archive FILE]
#   In a git checkout the source archive is made from HEAD; in a tree
#   unpacked from one, --source-archive names that archive, which the
#   release must carry. While CHANGELOG.md has changes under "Unreleased",
#   it stops, unless --unreleased makes a trial, not to be published, in
#   dist-trial/ (never dist/, which only holds a cut version's release).
command -v python3 >/dev/null || { echo "dist.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-dist.sh} exec python3 -B "$(dirname "$0")/../release" dist "$@"
