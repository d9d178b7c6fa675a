#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks that the output shown in the README and in the man page is what the
# program writes, and that the release files the README names are those of
# the version being built, so that neither drifts from the program.
#
# Usage: docs_test.sh SYSTEM README MAN_PAGE RELEASES VERSION [LAUNCHER...] PROGRAM
#   SYSTEM is the system the program is built for, as CMake names it. The
#   README shows the output as its one ```text block; the man page as the .EX
#   block of its OUTPUT section. RELEASES lists the supported Debian releases,
#   each of which the README must name.
set -euo pipefail

readonly system=$1 readme=$2 man_page=$3 releases=$4 version=$5
readonly program=("${@:6}")
scratch=$(mktemp -d)
readonly scratch
trap 'rm -rf "$scratch"' EXIT

failed=0

# Compares one document's copy of the output with the program's own.
expect_shown() {
    local document=$1 shown=$2
    if [[ ! -s $shown ]]; then
        echo "FAIL: $document shows no output" >&2
        failed=1
    elif ! cmp -s "$scratch/output" "$shown"; then
        echo "FAIL: $document shows other output than the program writes:" >&2
        diff "$scratch/output" "$shown" >&2 || true
        failed=1
    fi
}

timeout 30 "${program[@]}" >"$scratch/output"
# The documents show lines as Unix ends them; Windows ends them with \r\n.
if [[ $system == Windows ]]; then
    sed -i 's/\r$//' "$scratch/output"
fi

awk '/^```/ { inside = ($0 == "```text"); next } inside' "$readme" >"$scratch/readme"
expect_shown "$readme" "$scratch/readme"

awk '/^\.SH/ { section = $0 }
     section == ".SH OUTPUT" && /^\.EX/ { inside = 1; next }
     /^\.EE/ { inside = 0 }
     inside' "$man_page" >"$scratch/man"
expect_shown "$man_page" "$scratch/man"

# Release files are named circulo-VERSION-... or circulo_VERSION_...
grep -oE 'circulo[-_][0-9]+(\.[0-9]+)+' "$readme" | sed -E 's/^circulo[-_]//' >"$scratch/versions" || true
if [[ ! -s $scratch/versions ]]; then
    echo "FAIL: $readme names no release file" >&2
    failed=1
elif grep -vxF "$version" "$scratch/versions" >"$scratch/stale"; then
    echo "FAIL: $readme names release files of version $(sort -u "$scratch/stale" | paste -sd ' '), not $version" >&2
    failed=1
fi

# The package installs on every supported release, and the README says so.
while read -r release codename; do
    if ! grep -F "$release ($codename)" "$readme" >/dev/null; then
        echo "FAIL: $readme does not name Debian $release ($codename), a supported release" >&2
        failed=1
    fi
done < <(grep -Ev '^(#|$)' "$releases")

exit "$failed"
