#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks the release's .buildinfo: it passes the strict reading that
# release/buildinfo.py gives a download's, and names every other file of the
# release (but the bill of materials and SHA256SUMS, which name it in turn),
# and no other, with its size and its MD5, SHA-1 and SHA-256.
#
# Usage: scripts/check/buildinfo.sh FILE
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $name == "circulo-$version.buildinfo" ]] || fail "$name is no .buildinfo"
listed=$(python3 "$circulo_top/release/buildinfo.py" files "$file" "$version" "$(release_architectures)")
while read -r released; do
    case $released in SHA256SUMS | "$name" | "circulo-$version.cdx.json") continue ;; esac
    for algorithm in md5 sha1 sha256; do
        echo "$algorithm $("${algorithm}sum" <"$release/$released" | cut -d' ' -f1) $(stat -c %s "$release/$released") $released"
    done
done < <(release_file_names "$version") | sort | diff - <(sort <<<"$listed") ||
    fail "$name names other files, sizes or checksums than the release's (< the files, > named)"
echo "$name: read strictly, naming every other file by its size and checksums"
