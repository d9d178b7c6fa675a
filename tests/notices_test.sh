#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# The program's third-party notices name exactly the upstream sources that
# its link took code from. This reads the linker's map and asks dpkg on its
# own, apart from the build's notices writer, and compares.
#
# Usage: notices_test.sh CASE MAP NOTICES BINARY_DIR
#   link              the build's own map: no source may be missing or extra;
#   unlisted_library  the map with one more library in the link, of a source
#                     that the notices lack: the check must name that source.
set -euo pipefail

case=$1
map=$2
notices=$3
binary_dir=$(realpath "$4")

# "source version" of each source whose code the map shows in the link: the
# archive members pulled in and the objects loaded whole, less the build's
# own, mapped by dpkg to their packages and those packages' sources (or the
# sources a package names in Built-Using, as a cross library does).
linked_sources() {
    {
        sed -n 's|^\(/[^ (]*\)([^ )]*).*|\1|p' "$1"
        sed -n 's|^LOAD \(/.*\.o\(bj\)\{0,1\}\)$|\1|p' "$1"
    } | sort -u | xargs -r realpath | sort -u | grep -v "^$binary_dir/" |
        xargs -r dpkg-query --search | sed -n 's|^\([^ ,:]*\(:[^ ,:]*\)\{0,1\}\)[^/]*: /.*|\1|p' |
        sort -u | while read -r package; do
        built_using=$(dpkg-query --show --showformat='${Built-Using}' "$package")
        if [[ -n $built_using ]]; then
            tr ',' '\n' <<<"$built_using" | sed -n 's/^ *\([^ ]*\) (= \([^ )]*\)) *$/\1 \2/p'
        else
            dpkg-query --show --showformat='${source:Package} ${source:Version}\n' "$package"
        fi
    done | sort -u
}

# The sources the notices list: the headings of their list, "source version".
noticed_sources() {
    sed -n '/^====/q; /^[a-z0-9][a-z0-9.+-]* [0-9][^ ]*$/p' "$notices" | sort -u
}

# Prints each source that one side has and the other lacks.
compare() {
    local linked
    linked=$(linked_sources "$1")
    [[ -n $linked ]] || {
        echo "no source found in $1"
        return
    }
    comm -23 <(echo "$linked") <(noticed_sources) | sed 's/^/in the link, not in the notices: /'
    comm -13 <(echo "$linked") <(noticed_sources) | sed 's/^/in the notices, not in the link: /'
}

case $case in
link)
    differences=$(compare "$map")
    if [[ -n $differences ]]; then
        echo "$differences" >&2
        exit 1
    fi
    ;;
unlisted_library)
    doctored=$(mktemp)
    trap 'rm -f "$doctored"' EXIT
    # dpkg-query's own file stands in for a library of another source.
    extra=$(realpath "$(command -v dpkg-query)")
    { cat "$map" && echo "$extra(extra.o)"; } >"$doctored"
    expected="in the link, not in the notices: $(dpkg-query --show \
        --showformat='${source:Package} ${source:Version}' "$(dpkg-query --search "$extra" | cut -d: -f1)")"
    differences=$(compare "$doctored")
    if [[ $differences != "$expected" ]]; then
        printf 'expected: %s\ngot: %s\n' "$expected" "$differences" >&2
        exit 1
    fi
    ;;
*)
    echo "notices_test.sh: no case '$case'" >&2
    exit 2
    ;;
esac
