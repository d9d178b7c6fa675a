#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks the release's source archive: byte for byte the one this repository
# makes (release/source_archive.py) of the commit tagged vVERSION, or of
# HEAD where there is no such tag yet.
#
# Usage: scripts/check/source-archive.sh FILE
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $name == "circulo-$version.tar.gz" ]] || fail "$name is no source archive"
make_scratch
made_from=$(release_commit "$version")
python3 -B "$circulo_top/release" source-archive "$version" "$scratch/$name" "${made_from%% *}"
cmp -s "$scratch/$name" "$file" || fail "$name is not the source archive of ${made_from#* }"
echo "$name: the source archive of ${made_from#* }"
