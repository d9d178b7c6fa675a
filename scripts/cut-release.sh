#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Cuts a version, the first step of a release: CHANGELOG.md's "Unreleased"
# becomes VERSION's heading, dated today, CMakeLists.txt's project() declares
# it, and the README's release files name it (release/cut.py). Refuses, with nothing changed, a version that is not
# newer, or a CHANGELOG.md with nothing under "Unreleased".
#
# Usage: scripts/cut-release.sh VERSION
command -v python3 >/dev/null || { echo "cut-release.sh: not found: python3 (Debian package python3)" >&2; exit 1; }
CIRCULO_COMMAND=${CIRCULO_COMMAND:-cut-release.sh} exec python3 -B "$(dirname "$0")/../release" cut "$@"
