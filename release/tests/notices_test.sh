#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# The program's third-party notices name exactly the upstream sources that
# its link took code from. This reads the linker's map and asks dpkg on its
# own, apart from the build's notices writer, and compares.
#
# Usage: notices_test.sh CASE MAP NOTICES BINARY_DIR WRITER...
#   link              the build's own map: no source may be missing or extra;
#   unlisted_library  the map with one more library in the link, of a source
#                     that the notices lack: the check must name that source;
#   doctored_maps     the notices' writer (the command WRITER..., less the
#                     map it reads and the files it writes), given maps with
#                     files of no package at a relative path and at one with
#                     a space, must stop and name each in a line of its own
#                     "circulo: ..."; given one with link-time optimisation's
#                     objects, must write the build's own notices; given the
#                     build's own map and a plan without one of the sources
#                     that the notices name, must stop and name that source;
#   licences_followed   in a copy of the source built as the release preset
#                       builds, a changed licence in the release's plan,
#                       packaging/release.toml, reaches the notices on the
#                       next build, with no relink;
#   link_time_optimised the same copy built with link-time optimisation,
#                       which makes the program's own objects anew in a
#                       temporary folder, writes the build's own notices.
set -euo pipefail

case=$1
map=$2
notices=$3
binary_dir=$(realpath "$4")
writer=("${@:5}")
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
    # Each case: a map, what the writer must say of it (the file or source
    # it must name as it stops, or nothing, where it must write the
    # notices), and the tree whose plan it reads, where not the build's own.
    with_member "../vendor/libextra.a(extra.o)" >"$scratch/relative.map"
    with_member "/opt/circulo vendor/libextra.a(extra.o)" >"$scratch/space.map"
    { cat "$map" && echo "LOAD /tmp/ccCirculo.ltrans0.ltrans.o"; } >"$scratch/lto.map"
    cp "$map" "$scratch/unlisted.map"
    unlisted=$(noticed_sources | sed -n '1s/ .*//p')
    mkdir -p "$scratch/tree/packaging"
    python3 -B - "$(dirname "$0")/../.." "$unlisted" "$scratch/tree" <<'DOCTOR'
import sys
from pathlib import Path
sys.path.insert(0, f"{sys.argv[1]}/release")
import plan
top, unlisted, tree = sys.argv[1:]
blocks = Path(top, plan.PLAN).read_text().split("\n[[source]]\n")
kept = [block for block in blocks if not block.startswith(f'name = "{unlisted}"\n')]
doctored = "\n[[source]]\n".join(kept)
if len(kept) != len(blocks) - 1 or unlisted in plan.load(doctored).licences():
    sys.exit(f"notices_test.sh: cannot take the source {unlisted} out of the plan")
Path(tree, plan.PLAN).write_text(doctored)
DOCTOR
    while IFS='|' read -r name named tree; do
        status=0
        "${writer[@]}" --map="$scratch/$name.map" --notices="$scratch/$name.notices" \
            --components="$scratch/$name.json" --sources="$scratch/$name.sources" ${tree:+"--tree=$tree"} \
            >"$scratch/$name.log" 2>&1 || status=$?
        if [[ -n $named ]]; then
            if ((status == 0)) || ! grep -F -- "$named" "$scratch/$name.log" | grep '^circulo: ' >/dev/null; then
                echo "FAIL ($name): the writer did not stop with a line 'circulo: ...' naming $named:" >&2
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
unlisted|Debian's source $unlisted |$scratch/tree
CASES
    exit "$failed"
    ;;
licences_followed | link_time_optimised)
    source=$(cd "$(dirname "$0")/../.." && pwd)
    copy=$scratch/source
    mkdir "$copy"
    tar -C "$source" --exclude='./build*' --exclude='./dist*' -cf - . | tar -C "$copy" -xf -
    options=(-DCMAKE_BUILD_TYPE=Release -DCIRCULO_STATIC=ON -DCIRCULO_RELEASE=ON -DCIRCULO_TARGET=release -DBUILD_TESTING=OFF)
    if [[ $case == link_time_optimised ]]; then
        options+=(-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON)
    fi
    if ! { cmake -S "$copy" -B "$copy/build" "${options[@]}" && cmake --build "$copy/build" \
        --target circulo_third_party; } >"$scratch/log" 2>&1; then
        cat "$scratch/log" >&2
        exit 1
    fi
    built=$copy/build/third-party/THIRD-PARTY-NOTICES.txt
    if [[ $case == link_time_optimised ]]; then
        cmp "$notices" "$built" || {
            echo "FAIL ($case): the notices of a build with link-time optimisation are others" >&2
            exit 1
        }
        exit 0
    fi
    linked=$(stat -c %Y "$copy/build/circulo")
    # glibc's licences, as the plan's reader reads them, and only those, gain
    # " AND MIT".
    python3 -B - "$copy" <<'DOCTOR'
import re, sys
from pathlib import Path
sys.path.insert(0, f"{sys.argv[1]}/release")
import plan
licences = plan.from_tree(sys.argv[1]).licences()["glibc"][0]
path = Path(sys.argv[1], plan.PLAN)
line = re.compile(r'^licences = "' + re.escape(licences) + '"$', re.MULTILINE)
text, count = line.subn(f'licences = "{licences} AND MIT"', path.read_text())
if count != 1:
    sys.exit(f"notices_test.sh: {path} gives glibc's licences {count} times, not once")
path.write_text(text)
DOCTOR
    touch --date=@$((linked + 2)) "$copy/packaging/release.toml"
    cmake --build "$copy/build" --target circulo_third_party >>"$scratch/log" 2>&1
    grep -q 'AND SunPro AND MIT$' "$built" || {
        echo "FAIL ($case): the notices did not follow the changed licence" >&2
        exit 1
    }
    [[ $(stat -c %Y "$copy/build/circulo") == "$linked" ]] || {
        echo "FAIL ($case): circulo was linked again" >&2
        exit 1
    }
    ;;
*)
    echo "notices_test.sh: no case '$case'" >&2
    exit 2
    ;;
esac
