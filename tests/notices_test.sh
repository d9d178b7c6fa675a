#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# The program's third-party notices name exactly the upstream sources that
# its link took code from. This reads the linker's map and asks dpkg on its
# own, apart from the build's notices writer, and compares.
#
# Usage: notices_test.sh CASE MAP NOTICES BINARY_DIR WRITER_SCRIPT [WRITER...]
#   link              the build's own map: no source may be missing or extra;
#   unlisted_library  the map with one more library in the link, of a source
#                     that the notices lack: the check must name that source;
#   doctored_maps     the notices' writer (WRITER... -P WRITER_SCRIPT), given
#                     maps with files of no package at a relative path and at
#                     one with a space, must stop and name each; given one
#                     with link-time optimisation's objects, must write the
#                     build's own notices.
set -euo pipefail

case=$1
map=$2
notices=$3
binary_dir=$(realpath "$4")
writer_script=$5
writer=("${@:6}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every file whose code the map shows in the link: the archive members of its
# first section and the objects loaded whole, whatever their paths (a relative
# one is the build folder's), less the build's own and link-time
# optimisation's.
linked_files() {
    awk '/^Archive member included to satisfy reference by file \(symbol\)$/ { members = 1; next }
         /^[A-Z][a-z ]+$/ { members = 0; next }
         members && /^[^ (][^(]*\(/ { sub(/\(.*/, ""); print; next }
         /^LOAD .*\.o(bj)?$/ { print substr($0, 6) }' "$1" |
        grep -v '\.ltrans[0-9]*\.ltrans\.o$' | while IFS= read -r path; do
        [[ $path == /* ]] || path=$binary_dir/$path
        realpath -m "$path"
    done | sort -u | grep -v "^$binary_dir/" || true
}

# "source version" of each source whose code the map shows in the link,
# mapped by dpkg from each file to its package and that package's source (or
# the sources a package names in Built-Using, as a cross library does).
linked_sources() {
    linked_files "$1" | tr '\n' '\0' | xargs -0 -r dpkg-query --search |
        sed -n 's|^\([^ ,:]*\(:[^ ,:]*\)\{0,1\}\)[^/]*: /.*|\1|p' |
        sort -u | while read -r package; do
        built_using=$(dpkg-query --show --showformat='${Built-Using}' "$package")
        if [[ -n $built_using ]]; then
            tr ',' '\n' <<<"$built_using" | sed -n 's/^ *\([^ ]*\) (= \([^ )]*\)) *$/\1 \2/p'
        else
            dpkg-query --show --showformat='${source:Package} ${source:Version}\n' "$package"
        fi
    done | sort -u
}

# The map with LINE added to its first section, the archive members' (made
# where the link pulled in none, as a dynamic one may).
with_member() {
    awk -v line="$1" -v header='Archive member included to satisfy reference by file (symbol)' '
        NR == 1 && $0 != header { print header; print ""; print line; print "" }
        { print }
        $0 == header { print line }' "$map"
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
    # dpkg-query's own file stands in for a library of another source.
    extra=$(realpath "$(command -v dpkg-query)")
    with_member "$extra(extra.o)" >"$scratch/map"
    expected="in the link, not in the notices: $(dpkg-query --show \
        --showformat='${source:Package} ${source:Version}' "$(dpkg-query --search "$extra" | cut -d: -f1)")"
    differences=$(compare "$scratch/map")
    if [[ $differences != "$expected" ]]; then
        printf 'expected: %s\ngot: %s\n' "$expected" "$differences" >&2
        exit 1
    fi
    ;;
doctored_maps)
    failed=0
    # Each case: a map, and what the writer must say of it: the file it
    # must name as it stops, or nothing, where it must write the notices.
    with_member "../vendor/libextra.a(extra.o)" >"$scratch/relative.map"
    with_member "/opt/circulo vendor/libextra.a(extra.o)" >"$scratch/space.map"
    { cat "$map" && echo "LOAD /tmp/ccCirculo.ltrans0.ltrans.o"; } >"$scratch/lto.map"
    while IFS='|' read -r name named; do
        status=0
        "${writer[@]}" -DMAP="$scratch/$name.map" -DNOTICES="$scratch/$name.notices" \
            -DCOMPONENTS="$scratch/$name.json" -DSOURCES="$scratch/$name.sources" \
            -P "$writer_script" >"$scratch/$name.log" 2>&1 || status=$?
        if [[ -n $named ]]; then
            # CMake folds its messages' lines.
            if ((status == 0)) || ! tr -s ' \n' '  ' <"$scratch/$name.log" | grep -F -- "$named" >/dev/null; then
                echo "FAIL ($name): the writer did not stop naming $named:" >&2
                cat "$scratch/$name.log" >&2
                failed=1
            fi
        elif ((status != 0)) || ! cmp -s "$notices" "$scratch/$name.notices"; then
            echo "FAIL ($name): the writer did not write the build's own notices:" >&2
            cat "$scratch/$name.log" >&2
            failed=1
        fi
    done <<CASES
relative|$(realpath -m "$binary_dir/../vendor/libextra.a")
space|/opt/circulo vendor/libextra.a
lto|
CASES
    exit "$failed"
    ;;
*)
    echo "notices_test.sh: no case '$case'" >&2
    exit 2
    ;;
esac
