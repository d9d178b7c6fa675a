# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# What the release checks share, sourced by each: each checks one release
# file, FILE, reading its siblings in the same folder where it must, and
# reads every tool's output in the C locale, which none of them translates.
# shellcheck shell=bash
# shellcheck source=scripts/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
export LC_ALL=C
unset LANGUAGE

# Takes the release file FILE that a check is given: sets file, release
# (its folder), name, version, and, for a target's file, its row of
# packaging/targets: preset, kind, arch, machine, loader, emulator, cpu.
take_release_file() {
    [[ -f ${1:-} ]] || fail "usage: ${0##*/} FILE, a release file"
    file=$(realpath "$1")
    release=${file%/*} name=${file##*/}
    local pattern regex packages
    while read -r preset pattern kind arch machine loader emulator cpu packages; do
        regex="^${pattern//./[.]}\$"
        regex=${regex/VERSION/([0-9]+[.][0-9]+[.][0-9]+)}
        if [[ $name =~ $regex ]]; then
            version=${BASH_REMATCH[1]}
            return
        fi
    done < <(table_rows target)
    # shellcheck disable=SC2034 # read by the checks
    preset="" kind="" arch="" machine="" loader="" emulator="" cpu=""
    [[ $name =~ ^circulo-([0-9]+\.[0-9]+\.[0-9]+)[.-] ]] || fail "$name is no release file"
    version=${BASH_REMATCH[1]}
}

# The one sibling of the release file whose name ends as given.
sibling() {
    local path=$release/circulo-$version$1
    [[ -f $path ]] || fail "$release holds no circulo-$version$1, which checking $name needs"
    echo "$path"
}

# The files that the README's section HEADING lists, one a line.
readme_files() {
    markdown_block "$1" text "$circulo_top/README.md"
}

# Sets runner to the command that runs a program of the target on an amd64
# machine: its emulator, by name, as its processor, or nothing.
set_runner() {
    runner=()
    if [[ $emulator != - ]]; then
        runner=("$emulator")
    fi
    if [[ $cpu != - ]]; then
        runner+=(-cpu "$cpu")
    fi
}

# Makes a scratch folder, removed as the check ends, in $scratch.
make_scratch() {
    scratch=$(mktemp -d)
    # shellcheck disable=SC2064 # its path is fixed now
    trap "rm -rf '$scratch'" EXIT
}

# Checks a program's third-party notices, NOTICES, as the release file
# holds them: they name the same sources as the bill of materials says the
# file holds; each package they name is in the .buildinfo at the version
# they give; and a source whose licence asks for its source to be offered
# (packaging/third-party-licenses) is offered in the words the LGPL asks
# for, and is in the third-party sources file.
check_notices() {
    local notices=$1 listed packages offered source package_version package architecture
    [[ -f $notices ]] || fail "$name has no third-party notices"
    listed=$(sed -n '/^====/q; /^[a-z0-9][a-z0-9.+-]* [0-9][^ ]*$/p' "$notices" | sort)
    [[ -n $listed ]] || fail "$name's notices name no source"
    diff <(echo "$listed") <(jq -r --arg file "$name" \
        '.components[] | select(.name == $file) | .components[].components[]? | "\(.name) \(.version)"' \
        "$(sibling .cdx.json)" | sort) ||
        fail "$name's notices and the bill of materials name other sources (< notices, > bill)"
    packages=$(python3 "$circulo_top/release/buildinfo.py" pins "$(sibling .buildinfo)" "$version" "$(release_architectures)")
    sed -nE 's/^    ([a-z0-9][^ ]*) ([^ ]+) \(([a-z0-9]+)\): .*/\1 \2 \3/p' "$notices" |
        while read -r package package_version architecture; do
            [[ $architecture == amd64 || $architecture == all ]] || package=$package:$architecture
            grep -qxF "$package=$package_version" <<<"$packages" ||
                fail "$name's notices name $package $package_version, which the .buildinfo does not"
        done
    offered=$(offered_sources)
    while read -r source package_version; do
        grep -qx "$source" <<<"$offered" || continue
        grep -q "^This program uses $source, linked into it statically" "$notices" ||
            fail "$name's notices do not offer $source's source"
        tar -tf "$(sibling -third-party-sources.tar)" |
            grep -xF "circulo-$version-third-party-sources/$(source_package_file "$source" "$package_version")" >/dev/null ||
            fail "circulo-$version-third-party-sources.tar lacks $source $package_version, which $name holds"
    done <<<"$listed"
}
