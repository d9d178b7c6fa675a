# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# What the release scripts share, sourced by each: how they fail, the
# facts of the release that they all read, and how a run is ended.
# shellcheck shell=bash

# Messages name the command the user ran, whichever script of it fails.
CIRCULO_COMMAND=${CIRCULO_COMMAND:-$(basename "$0")}
export CIRCULO_COMMAND

fail() {
    echo "$CIRCULO_COMMAND: $*" >&2
    exit 1
}

circulo_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
readonly circulo_top

# The Debian release whose root makes every release file.
# shellcheck disable=SC2034 # read by the scripts that source this
readonly release_suite=bookworm

# The version that project() in CMakeLists.txt declares.
project_version() {
    awk '/^project\(/ { inside = 1 } inside && $1 == "VERSION" { print $2; exit }
         inside && /\)/ { exit }' "$circulo_top/CMakeLists.txt"
}

# A version as releases are named: MAJOR.MINOR.PATCH.
is_release_version() {
    [[ $1 =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]
}

# The table of targets that the functions below read: this tree's own,
# unless a script gives another (that of an older release's source).
targets_table=$circulo_top/packaging/targets

# The rows of the targets table of one kind of record, "target" or
# "except", without that first word.
table_rows() {
    awk -v kind="$1" '$1 == kind { $1 = ""; print substr($0, 2) }' "$targets_table"
}

# The names of every file of release VERSION, sorted.
release_file_names() {
    local version=$1
    {
        table_rows target | awk -v version="$version" '{ sub(/VERSION/, version, $2); print $2 }'
        printf '%s\n' "circulo-$version.tar.gz" "circulo-$version-third-party-sources.tar" \
            "circulo-$version.buildinfo" "circulo-$version.cdx.json" SHA256SUMS
    } | LC_ALL=C sort
}

# git on this checkout, which it reads only when told that it is safe
# where another user owns it.
circulo_git() {
    git -C "$circulo_top" -c "safe.directory=$circulo_top" "$@"
}

# The version of the release in folder DIR, that of its one
# circulo-VERSION.buildinfo; anything else where it has none or several.
release_version_in() {
    find "$1" -mindepth 1 -maxdepth 1 -name 'circulo-*.buildinfo' -printf '%f\n' |
        sed -n 's/^circulo-\([0-9]*\.[0-9]*\.[0-9]*\)\.buildinfo$/\1/p'
}

# The URL of the Debian archive that apt reaches here for LABEL (Debian, or
# Debian-Security), or nothing.
debian_archive() {
    # shellcheck disable=SC2016 # apt's own format, not the shell's
    apt-get indextargets --format '$(REPO_URI)' "Label: $1" | sed -n 1p
}

# Sets mirror and security to the Debian archive and security archive that
# apt reaches here, whichever Debian release this machine runs, or fails,
# naming the sources line that it lacks: a root without the security
# updates is not the suite that Debian gives. (The root's own sources name
# the suite, its updates and its security updates, and its hooks hold each
# to Debian's signed indexes of that suite.)
find_debian_archives() {
    local host_codename
    mirror=$(debian_archive Debian)
    security=$(debian_archive Debian-Security)
    # shellcheck source=/dev/null
    host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-$release_suite}")
    [[ -n $mirror ]] ||
        fail "apt's sources here lack Debian's archive (a sources line such as" \
            "'deb http://deb.debian.org/debian $host_codename main'): add it, then run apt-get update"
    [[ -n $security ]] ||
        fail "apt's sources here lack Debian's security archive (a sources line such as" \
            "'deb http://deb.debian.org/debian-security $host_codename-security main'): add it, then run apt-get update"
}

# The sources lines of SUITE, its updates and its security updates, from
# mirror and security, each line begun with KIND (deb, or deb with options).
debian_sources() {
    printf '%s\n' "$2 $mirror $1 main" "$2 $mirror $1-updates main" "$2 $security $1-security main"
}

# The third-party sources whose licences ask for their source to be
# offered (packaging/third-party-licenses), a name a line.
offered_sources() {
    awk '$1 !~ /^#/ && $2 == "yes" { print $1 }' "$circulo_top/packaging/third-party-licenses"
}

# The SHA-256 that this machine's package index gives PACKAGE of VERSION,
# or nothing.
indexed_sha256() {
    local fields
    fields=$(apt-cache show "$1=$2" 2>/dev/null) || return 0
    sed -n 's/^SHA256: //p' <<<"$fields" | head -n 1
}

# The file name that apt gives Debian's package SOURCE-source of VERSION,
# an epoch's ":" written "%3a".
source_package_file() {
    echo "$1-source_${2/:/%3a}_all.deb"
}

# Names each command not found, with the Debian package that has it, and
# fails; each argument is COMMAND:PACKAGE.
require_commands() {
    local entry missing=()
    for entry; do
        command -v "${entry%%:*}" >/dev/null || missing+=("${entry%%:*} (Debian package ${entry#*:})")
    done
    ((${#missing[@]} == 0)) || fail "not found: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
}

# Prints its input, text of a download, so that a terminal only shows it,
# as sed's "l" writes it: each byte but printable ASCII escaped (ESC as
# \033, a tab as \t, a backslash as \\), and of its lines only the first
# ten, saying how many more there were.
shown() {
    LC_ALL=C sed -n 'l 0' | LC_ALL=C awk '
        NR <= 10 { sub(/\$$/, ""); print }
        END { if (NR > 10) printf "(%d more lines left out)\n", NR - 10 }'
}

# The absolute path of NAME, which must not exist yet, not even as a
# dangling link, through which a file would be written to wherever it
# points; its folder's own links are followed.
new_path() {
    [[ ! -e $1 && ! -L $1 ]] || fail "$1 is there already"
    echo "$(realpath -m "$(dirname "$1")")/$(basename "$1")"
}

# How FILE differs from MADE, from what reading them tells safely, with
# nothing of them unpacked: their sizes and SHA-256s, and the first byte
# that differs. Prints one line for the terminal, then the lines for a log.
how_files_differ() {
    local file=$1 made=$2 sizes sums first
    read -r -a sizes <<<"$(stat -c %s -- "$file" "$made" | paste -sd' ')"
    read -r -a sums <<<"$(sha256sum -- "$file" "$made" | cut -d' ' -f1 | paste -sd' ')"
    first=$(cmp --verbose -- "$file" "$made" 2>/dev/null | awk '{ print $1; exit }') || true
    # Where one is the start of the other, they differ where it ends.
    first=${first:-$((sizes[0] < sizes[1] ? sizes[0] + 1 : sizes[1] + 1))}
    echo "${sizes[0]} bytes downloaded, ${sizes[1]} made again; the first that differs is byte $first"
    echo "  downloaded: ${sizes[0]} bytes, SHA-256 ${sums[0]}"
    echo "  made again: ${sizes[1]} bytes, SHA-256 ${sums[1]}"
    echo "  the first byte that differs: byte $first"
}

# A word quoted for sh, and for the shell words that mmdebstrap splits its
# special hooks' arguments into.
sh_quote() {
    printf "'%s'" "${1//\'/\'\\\'\'}"
}

# Runs a command and waits for it. A SIGTERM, SIGHUP or SIGINT to this
# script is passed on to everything it started, which is given some seconds
# to end (fewer where another of these scripts started this one, so that
# its cleaning up is done before that one's time is out) before what is left
# is killed; the script then exits as the signal would have it, its EXIT
# trap cleaning up.
run_killably() {
    local child status=0 signal
    "$@" &
    child=$!
    for signal in TERM HUP INT; do
        # shellcheck disable=SC2064 # the signal's name is fixed now
        trap "end_started $signal" "$signal"
    done
    wait "$child" || status=$?
    trap - TERM HUP INT
    return "$status"
}

# Every process that this script started, and theirs, as /proc has them.
started() {
    local self=$BASHPID tree=" $$ " grew=true process id stat parent
    while $grew; do
        grew=false
        for process in /proc/[0-9]*; do
            id=${process#/proc/}
            [[ $id != "$self" && $tree != *" $id "* ]] || continue
            # Quiet before the file is opened: it goes when its process ends.
            read -r stat 2>/dev/null <"$process/stat" || continue
            stat=${stat##*) } parent=${stat#* } parent=${parent%% *}
            if [[ $tree == *" $parent "* ]]; then
                tree+="$id " grew=true
            fi
        done
    done
    echo "${tree# "$$" }"
}

# Whether any of the processes given still runs.
any_runs() {
    local process
    for process; do
        kill -0 "$process" 2>/dev/null && return 0
    done
    return 1
}

end_started() {
    local signal=$1 grace=150 tries=0 processes late
    trap - TERM HUP INT
    [[ $CIRCULO_COMMAND == "$(basename "$0")" ]] || grace=80
    read -ra processes <<<"$(started)"
    kill -TERM "${processes[@]}" 2>/dev/null || true
    while any_runs "${processes[@]}" && ((tries++ < grace)); do
        sleep 0.1
    done
    read -ra late <<<"$(started)"
    kill -KILL "${processes[@]}" "${late[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    echo "$CIRCULO_COMMAND: ended by SIG$signal" >&2
    case $signal in
    HUP) exit 129 ;;
    INT) exit 130 ;;
    *) exit 143 ;;
    esac
}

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

# The commit that release VERSION is made from, and what it is: the one
# tagged vVERSION or, where this repository has no such tag, HEAD. Prints
# "COMMIT DESCRIPTION".
release_commit() {
    local commit
    if commit=$(circulo_git rev-parse --verify --quiet "refs/tags/v$1^{commit}"); then
        echo "$commit the commit tagged v$1"
    else
        commit=$(circulo_git rev-parse --verify HEAD) || fail "$circulo_top has no commit"
        echo "$commit HEAD, as this repository has no tag v$1"
    fi
}

# Has the functions here read the targets table of release VERSION's own
# commit (release_commit), copied to FILE: a checkout newer than the
# release may have other targets.
use_release_targets() {
    local made_from
    made_from=$(release_commit "$1")
    circulo_git show "${made_from%% *}:packaging/targets" >"$2" 2>/dev/null ||
        fail "${made_from#* } has no packaging/targets: this checkout cannot check a release that old"
    targets_table=$2
}

# The Debian architectures of the release root, comma-separated: amd64,
# which makes the release, then every other that a target runs on.
release_architectures() {
    {
        echo amd64
        foreign_architectures
    } | paste -sd,
}

# The Debian architectures that targets run on but amd64, a name a line.
foreign_architectures() {
    table_rows target | awk '$4 != "-" && $4 != "amd64" { print $4 }' | sort -u
}

# The packages that the targets need in the release root, a name a line.
target_packages() {
    table_rows target | awk '$9 != "-" { print $9 }' | tr , '\n'
}
