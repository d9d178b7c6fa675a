#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks the release's third-party sources file: it holds, in one top folder
# named for it, exactly Debian's package NAME-source of each source whose
# licence asks for its source to be offered (packaging/third-party-licenses)
# at each version that a program of the release holds (as the bill of
# materials says), and nothing else; each package is what its name says, and
# is the one Debian's package index names, where this machine's index has
# that version (apt checked it against the release root's as it fetched it).
#
# Usage: scripts/check/sources.sh FILE
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $name == "circulo-$version-third-party-sources.tar" ]] || fail "$name is no third-party sources file"
require_commands dpkg-deb:dpkg apt-cache:apt jq:jq
make_scratch

offered=$(offered_sources)
# "NAME VERSION" of each offered source a program holds.
held=$(jq -r '.components[].components[]? | select(.type == "application") | .components[]? | "\(.name) \(.version)"' \
    "$(sibling .cdx.json)" | sort -u | grep -wF -f <(echo "$offered") || true)
[[ -n $held ]] || fail "no program of the release holds a source whose source is offered, yet $name is there"
mapfile -t debs < <(while read -r source source_version; do
    source_package_file "$source" "$source_version"
done <<<"$held")
top=${name%.tar}
python3 "$circulo_top/release/members.py" "$file" "$top" "${debs[@]}"
tar -xf "$file" -C "$scratch"
while read -r source source_version; do
    deb=$scratch/$top/$(source_package_file "$source" "$source_version")
    for field in "Package:$source-source" "Version:$source_version" Architecture:all; do
        [[ $(dpkg-deb --field "$deb" "${field%%:*}") == "${field#*:}" ]] ||
            fail "${deb##*/}'s ${field%%:*} is not ${field#*:}"
    done
    indexed=$(indexed_sha256 "$source-source" "$source_version")
    if [[ -n $indexed && $(sha256sum <"$deb" | cut -d' ' -f1) != "$indexed" ]]; then
        fail "$name: ${deb##*/} is not the package Debian's index names"
    fi
    echo "$name: $source-source $source_version${indexed:+, as the package index has it}"
done <<<"$held"
