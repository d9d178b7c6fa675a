#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Holds the documents to the program and the build, so that neither drifts:
# the output the README and the man page show is the program's own; every
# link between the README and the documents it leads to resolves; the
# release files they name are this version's, this build's among them; the
# README names every supported Debian release and the address for
# reporting problems, which the man page gives too; and the files that the
# README says this build's install or release file holds are those it
# installs.
#
# Usage: docs_test.sh SYSTEM README MAN_PAGE VERSION CONTACT BUILD PACKAGE FILE PLAN [LAUNCHER...] PROGRAM
#   SYSTEM is the system the program is built for, as CMake names it;
#   CONTACT the address for reporting problems; BUILD the build folder, whose
#   CIRCULO_PACKAGE is PACKAGE (none, tarball, zip or deb), making the
#   release file FILE (or none). The targets' files and the supported Debian
#   releases are the release's plan's, which its reader, the release program
#   in the folder PLAN, tells where Python 3.11 or later is installed
#   (elsewhere those two are left unchecked, saying so); the program's own
#   build, which reads nothing of the release, gives PLAN as none and leaves
#   them to the release's build.
#
#        docs_test.sh --quick-start README
#   runs the README's quick start for Debian and Ubuntu, each line as
#   written, in the README's folder, answering yes to apt; CI runs it first
#   on a fresh machine.
set -euo pipefail

# The quick start that CI runs; the other Unix systems' build the same way.
readonly debian_quick_start="Debian and Ubuntu" other_quick_starts=("Fedora" "macOS")

# Prints the first ```LANGUAGE block in a Markdown file's section HEADING,
# at any level, up to the next heading.
markdown_block() {
    awk -v heading="$1" -v fence="\`\`\`$2" '
        /^```/ {
            if (inside) { if (taking) exit; inside = 0; next }
            inside = 1
            taking = (here && $0 == fence)
            next
        }
        inside { if (taking) print; next }
        /^#+ / { title = $0; sub(/^#+ /, "", title); here = (title == heading) }' "$3"
}

if [[ ${1-} == --quick-start ]]; then
    readme=$2
    mapfile -t lines < <(markdown_block "$debian_quick_start" sh "$readme")
    ((${#lines[@]} > 0)) || {
        echo "docs_test.sh: $readme has no sh block under '$debian_quick_start'" >&2
        exit 1
    }
    cd "$(dirname "$readme")"
    for line in "${lines[@]}"; do
        echo "+ $line"
        bash -ec "$line" < <(yes) || {
            echo "docs_test.sh: the README's quick start failed at: $line" >&2
            exit 1
        }
    done
    exit 0
fi

readonly system=$1 readme=$2 man_page=$3 version=$4 contact=$5 build=$6 package=$7 release_file=$8 release_program=$9
readonly program=("${@:10}")
scratch=$(mktemp -d)
readonly scratch
trap 'rm -rf "$scratch"' EXIT

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Compares one document's copy of the output with the program's own.
expect_shown() {
    local document=$1 shown=$2
    if [[ ! -s $shown ]]; then
        fail "$document shows no output"
    elif ! cmp -s "$scratch/output" "$shown"; then
        fail "$document shows other output than the program writes:"
        diff "$scratch/output" "$shown" >&2 || true
    fi
}

timeout 30 "${program[@]}" >"$scratch/output"
# The documents show lines as Unix ends them; Windows ends them with \r\n.
if [[ $system == Windows ]]; then
    sed -i 's/\r$//' "$scratch/output"
fi

markdown_block circulo text "$readme" >"$scratch/readme"
expect_shown "$readme" "$scratch/readme"

awk '/^\.SH/ { section = $0 }
     section == ".SH OUTPUT" && /^\.EX/ { inside = 1; next }
     /^\.EE/ { inside = 0 }
     inside' "$man_page" >"$scratch/man"
expect_shown "$man_page" "$scratch/man"

# Every Unix system's quick start builds, runs and tests with the lines of
# the one that CI runs.
markdown_block "$debian_quick_start" sh "$readme" | tail -n 2 >"$scratch/build_lines"
for quick_start in "${other_quick_starts[@]}"; do
    markdown_block "$quick_start" sh "$readme" | tail -n 2 >"$scratch/other_lines"
    if [[ ! -s $scratch/build_lines ]] || ! cmp -s "$scratch/build_lines" "$scratch/other_lines"; then
        fail "$readme's quick start for $quick_start builds otherwise than the one for $debian_quick_start:"
        diff "$scratch/build_lines" "$scratch/other_lines" >&2 || true
    fi
done

# Prints the anchors that GitHub gives a Markdown file's headings.
anchors() {
    sed -n 's/^#\+ //p' "$1" | tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

# Every link between the documents, the README's and those of each document
# it leads to, resolves: to a file of the source, and to one of its headings
# where it names one.
documents=("$(realpath "$readme")")
for ((i = 0; i < ${#documents[@]}; i++)); do
    document=${documents[i]}
    while read -r target; do
        file=${target%%#*} anchor=${target#"$file"}
        path=$document
        if [[ -n $file ]]; then
            path=$(realpath -m "$(dirname "$document")/$file")
        fi
        if [[ ! -f $path ]]; then
            fail "$document links to $target, which is not there"
            continue
        elif [[ -n $anchor ]] && ! anchors "$path" | grep -xF "${anchor#\#}" >/dev/null; then
            fail "$document links to $target, a heading that $path has not"
        fi
        if [[ $path == *.md && " ${documents[*]} " != *" $path "* ]]; then
            documents+=("$path")
        fi
    done < <(grep -oE '\]\([^)]+\)' "$document" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:' || true)
done

# Release files are named circulo-VERSION-... or circulo_VERSION_..., the
# release's tag vVERSION and its attestations' folder attestations/VERSION/,
# as scripts/cut-release.sh sets them; a bare version is a figure of the
# release it was measured for. The README names some release files, and no
# document names another version's.
for document in "${documents[@]}"; do
    grep -oE '(circulo[-_]|(^|[^[:alnum:]._-])v|attestations/)[0-9]+(\.[0-9]+)+' "$document" | sed -E 's,^.*[-_v/],,' \
        >"$scratch/versions" || true
    if [[ $document == "${documents[0]}" && ! -s $scratch/versions ]]; then
        fail "$readme names no release file"
    elif grep -vxF "$version" "$scratch/versions" >"$scratch/stale"; then
        fail "$document names release files, tags or attestations of version $(sort -u "$scratch/stale" | paste -sd ' ')," \
            "not $version"
    fi
done

# Whether a maintainer's key has been added is packaging/allowed_signers'
# to tell: once it names one, no document says that none has been.
signers=$(dirname "$readme")/packaging/allowed_signers
if grep -E '^[^#]*namespaces="([^"]*,)?circulo-release[,"]' "$signers" >/dev/null; then
    for document in "$readme" "$signers"; do
        ! grep -n -i "no maintainer key has been added" "$document" >&2 ||
            fail "$document says that no maintainer key has been added, which $signers names"
    done
fi
if [[ $release_file != none ]]; then
    grep -F "\`$release_file\`" "$readme" >/dev/null || fail "$readme does not name this build's release file, $release_file"
fi

# A fact of the release's plan, a line each, or nothing in the program's own
# build or where no Python 3.11 is installed to read it.
plan() {
    if [[ $release_program != none ]] && python3 -c 'import sys; sys.exit(sys.version_info < (3, 11))' 2>/dev/null; then
        CIRCULO_COMMAND=docs_test.sh python3 -B "$release_program" plan "$@" >"$scratch/plan"
    else
        : >"$scratch/plan"
    fi
}

plan debian
if [[ $release_program == none ]]; then
    echo "docs_test.sh: the targets' files and the supported Debian releases that the README names are" \
        "checked in the release's build (CIRCULO_RELEASE), which reads the release's plan"
elif [[ ! -s $scratch/plan ]]; then
    echo "docs_test.sh: SKIPPED the targets' files and the supported Debian releases that the README names:" \
        "no Python 3.11 or later (Debian package python3) is installed to read the release's plan"
else
    # The package installs on every supported release, and the README says so.
    while read -r release codename; do
        grep -F "$release ($codename)" "$readme" >/dev/null ||
            fail "$readme does not name Debian $release ($codename), a supported release"
    done <"$scratch/plan"

    # The README's table of which file serves which machine names every
    # target's file, and no other.
    awk '/^## / { here = ($0 == "## Install a release") } here && /^\|/' "$readme" | grep -o "\`[^\`]*\`" |
        tr -d "\`" | LC_ALL=C sort >"$scratch/served"
    plan target-files "$version"
    LC_ALL=C sort "$scratch/plan" >"$scratch/targets"
    if ! cmp -s "$scratch/targets" "$scratch/served"; then
        fail "$readme's table of which file serves which machine names other files than the release's plan's" \
            "targets (< targets, > README):"
        diff "$scratch/targets" "$scratch/served" >&2 || true
    fi
fi

# Both documents give the address, and say plainly while it is a placeholder
# (example.org's are reserved for that) that it reaches no one.
for document in "$readme" "$man_page"; do
    grep -F "$contact" "$document" >/dev/null || fail "$document does not give the address $contact"
    if [[ $contact == *@example.org ]] && ! grep -F placeholder "$document" >/dev/null; then
        fail "$document does not say that $contact is a placeholder"
    elif [[ $contact != *@example.org ]] && grep -F placeholder "$document" >/dev/null; then
        fail "$document still calls the address a placeholder"
    fi
done

# The README's list of the files this build installs, in the section for its
# kind, where they live under the prefix given.
case $package-$system in
    deb-*) section="Debian package" prefix=/usr ;;
    zip-*) section="Windows zip" prefix=/ ;;
    tarball-*) section="Linux archive" prefix=/ ;;
    none-Windows) section="" ;;
    none-*) section="From the source" prefix=/ ;;
    *)
        echo "docs_test.sh: no package '$package'" >&2
        exit 2
        ;;
esac
if [[ -n $section ]]; then
    # A component of its own keeps the build's install_manifest.txt, which
    # the README's removal step reads, as the user's install left it.
    DESTDIR=$scratch/root cmake --install "$build" --component Unspecified --prefix "$prefix" >/dev/null
    (cd "$scratch/root" && find . -type f | sed 's,^\./,,') | LC_ALL=C sort >"$scratch/installed"
    if [[ $prefix != / ]]; then
        sed -i 's,^,/,' "$scratch/installed"
    fi
    markdown_block "$section" text "$readme" | LC_ALL=C sort >"$scratch/listed"
    if [[ ! -s $scratch/listed ]]; then
        fail "$readme lists no files under '$section'"
    elif ! cmp -s "$scratch/installed" "$scratch/listed"; then
        fail "$readme's '$section' lists other files than this build installs (< installed, > listed):"
        diff "$scratch/installed" "$scratch/listed" >&2 || true
    fi
fi

exit "$failed"
