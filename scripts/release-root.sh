#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes the release files from a source archive in the release root: a
# fresh, minimal Debian root of the release's suite, made by mmdebstrap from
# this machine's Debian archive, holding the packages that the source's own
# packaging/release-packages and packaging/targets name. The hooks
# (release-root-hooks.sh) fetch the third-party sources, then seal the
# build, which an unprivileged user runs from the unpacked archive
# (scripts/build-release.sh), as ids that no account of this machine has.
# mmdebstrap's namespaces end with the root.
#
# Usage: scripts/release-root.sh [--pinned BUILDINFO] [--varied] [--log FILE]
#            [--archive URL --security-archive URL] SOURCE_ARCHIVE OUT
#   OUT, which must not exist yet, receives the release files; FILE (OUT.log
#   by default) what mmdebstrap and the build write.
#   --pinned installs the release's lists at exactly the versions that a
#   .buildinfo names, and stops, naming them, where the archive lacks some,
#   where a pin is not the version the suite gives, or where the packages
#   installed would be others than those it names.
#   --varied builds as another user, in another folder, with another umask,
#   time zone, language, host and domain name, on half the processors.
#   --archive and --security-archive take the packages from archives in
#   Debian's layout (http://, https:// or file://): the snapshot archive, or
#   a copy by scripts/archive-copy.sh. Signatures are checked as always; the
#   indexes' expiry dates are not, nor Debian's keys'.
# Run as root, or as an ordinary user with subordinate ids.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

usage="usage: scripts/release-root.sh [--pinned BUILDINFO] [--varied] [--log FILE]
       [--archive URL --security-archive URL] SOURCE_ARCHIVE OUT"
pinned=""
varied=false
log=""
mirror=""
security=""
while [[ ${1:-} == --* ]]; do
    if [[ $1 == --varied ]]; then
        varied=true
        shift
        continue
    fi
    (($# >= 2)) || fail "$usage"
    case $1 in
    # A URL goes into apt's sources as one word, with none of the
    # characters that its options or a shell would read.
    --archive | --security-archive)
        [[ $2 =~ ^(https?|file)://[A-Za-z0-9._~:/@%+=,-]+$ ]] || fail "$1 '$2' is no http://, https:// or file:// URL"
        if [[ $1 == --archive ]]; then mirror=$2; else security=$2; fi
        ;;
    --pinned) pinned=$(realpath -m "$2") ;;
    --log) log=$(realpath -m "$2") ;;
    *) fail "$usage" ;;
    esac
    shift 2
done
(($# == 2)) || fail "$usage"
source_archive=$(realpath "$1")
out=$(new_path "$2")
log=${log:-$(new_path "$out.log")}
readonly source_archive out pinned varied log
[[ -f $source_archive ]] || fail "$1: no such file"
[[ ${source_archive##*/} =~ ^circulo-([0-9]+\.[0-9]+\.[0-9]+)\.tar\.gz$ ]] ||
    fail "$1 is not a source archive, circulo-VERSION.tar.gz"
readonly version=${BASH_REMATCH[1]}
[[ -z $pinned || -f $pinned ]] || fail "$pinned: no such file"
# mmdebstrap's hooks take paths as shell words, none with a control character.
for path in "$source_archive" "$out" "$log" "${TMPDIR:-/tmp}"; do
    [[ $path != *[[:cntrl:]]* ]] || fail "the path '$path' holds a control character, which mmdebstrap cannot take"
done

require_commands mmdebstrap:mmdebstrap apt-get:apt python3:python3
if ((EUID != 0)); then
    require_commands newuidmap:uidmap newgidmap:uidmap
    user=$(id -un)
    # A range past every one given, as useradd's own would be.
    free=$({ cat /etc/subuid /etc/subgid 2>/dev/null || true; } |
        awk -F: 'BEGIN { next_free = 100000 } $3 ~ /^[0-9]+$/ && $2 + $3 > next_free { next_free = $2 + $3 }
                 END { print next_free }')
    range=$free-$((free + 65535))
    for file in /etc/subuid /etc/subgid; do
        grep -Eq "^($user|$EUID):[0-9]+:[0-9]+$" "$file" 2>/dev/null ||
            fail "$user has no subordinate ids in $file, which an ordinary user needs to make" \
                "the root: as root, run 'usermod --add-subuids $range --add-subgids $range" \
                "$user' (Debian gives them to every user it adds)"
    done
    unshare --user --map-root-user true 2>/dev/null ||
        fail "this kernel lets no ordinary user make a user namespace here" \
            "(sysctl kernel.unprivileged_userns_clone, or a chroot): run as root"
else
    # As root, the build's ids are those of a block that no account, no
    # user's subordinate ids and no running process hold, past where
    # useradd hands those out, and drawn at random, so that two runs at once
    # build as ids of their own: no process of this machine runs as them,
    # to write into its tree.
    first_id=$({
        getent passwd | awk -F: '{ print $3, 1; print $4, 1 }'
        getent group | awk -F: '{ print $3, 1 }'
        { cat /etc/subuid /etc/subgid 2>/dev/null || true; } | awk -F: '{ print $2, $3 }'
        cat /proc/[0-9]*/status 2>/dev/null | awk '$1 == "Uid:" || $1 == "Gid:" { for (i = 2; i <= 5; i++) print $i, 1 }'
    } | awk -v size=65536 -v draw="$SRANDOM" '$1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ { from[n] = $1; to[n++] = $1 + $2 }
        END {
            # One of the 8192 blocks from 2^30 on, then the first free one
            # from there, wrapping round once.
            first = 1073741824 + (draw % 8192) * size
            for (wrapped = 0; wrapped < 2; wrapped++) {
                do {
                    moved = 0
                    for (i = 0; i < n; i++) {
                        if (from[i] < first + size && to[i] > first) {
                            first = int((to[i] + size - 1) / size) * size
                            moved = 1
                        }
                    }
                } while (moved && first + size <= 2147483648)
                if (first + size <= 2147483648) {
                    print first
                    exit 0
                }
                first = 1073741824
            }
            exit 1
        }') || fail "no block of 65536 ids below 2^31 is free of accounts and subordinate ids, for the build to run as"
fi

# The root comes from this machine's archive, unless others are given.
kind=deb
# An archive that stalls fails the run, instead of holding it without a
# word: apt gives up on a connection silent that long, and tries again.
aptopts=(--aptopt='Acquire::http::Timeout "15"' --aptopt='Acquire::https::Timeout "15"'
    --aptopt='Acquire::Retries "2"')
if [[ -n $mirror$security ]]; then
    [[ -n $mirror && -n $security ]] || fail "--archive and --security-archive go together"
    # apt copies a file:// archive's packages into the root, where the
    # path would not reach them.
    mirror=${mirror/#file:/copy:} security=${security/#file:/copy:}
    kind="deb [check-valid-until=no]"
    if [[ -x /usr/libexec/mmdebstrap/gpgvnoexpkeysig ]]; then
        aptopts+=(--aptopt='Apt::Key::gpgvcommand "/usr/libexec/mmdebstrap/gpgvnoexpkeysig"')
    fi
else
    find_debian_archives
fi
for url in "$mirror" "$security"; do
    [[ $url =~ ^[a-z+]+://[A-Za-z0-9._~:/@%+=,-]+$ ]] || fail "the archive '$url' is no URL that apt's sources can take"
done
mapfile -t sources < <(debian_sources "$release_suite" "$kind")

native=$(dpkg --print-architecture)
[[ $native == amd64 ]] || fail "this machine is $native: the release is made on amd64"

# Whoever may write a folder on the way to the release root could put a
# tree of theirs in the build's place, but where the folder keeps what
# others put in it (sticky, as /tmp is) and is root's or this user's.
folder=$(realpath "${TMPDIR:-/tmp}")
while :; do
    read -r owner mode <<<"$(stat -c '%u %a' "$folder")"
    if ((owner != 0 && owner != EUID || ((8#$mode & 8#1000) == 0 && (8#$mode & 8#022) != 0))); then
        fail "$folder, on the way to the release root in TMPDIR, is writable by others than root and" \
            "$(id -un) (owner $owner, mode $mode): use a TMPDIR that only they can write"
    fi
    [[ $folder != / ]] || break
    folder=$(dirname "$folder")
done
work=$(mktemp -d "${TMPDIR:-/tmp}/circulo-release-root.XXXXXX")
readonly work
# What mmdebstrap leaves when it is killed outright is, for an ordinary
# user, its subordinate ids'.
trap 'rm -rf "$work" 2>/dev/null || unshare --map-auto --map-root-user rm -rf "$work"' EXIT
# mmdebstrap makes the root in $work/tmp, which its namespace's root must
# reach.
mkdir "$work/tmp"
chmod u=rwx,go=rx "$work" "$work/tmp"

# The root is the one that the source built needs, whichever checkout
# makes it: its targets and package lists are that source's own.
tar -xzf "$source_archive" -C "$work" --strip-components=1 \
    "circulo-$version/packaging/targets" "circulo-$version/packaging/release-packages" ||
    fail "$source_archive holds no packaging/targets and packaging/release-packages"
targets_table=$work/packaging/targets
architectures=$(release_architectures)

# The packages are the release's lists' and what apt resolves them to,
# each held, for a root of pinned versions, to its pin: a .buildinfo pins
# no package into the root, which the hooks refuse to make where the
# packages installed would be others than those pinned.
: >"$work/pins"
if [[ -n $pinned ]]; then
    python3 "$circulo_top/release/buildinfo.py" pins "$pinned" "$version" "$architectures" >"$work/pins"
fi
packages=$({
    sed 's/#.*//' "$work/packaging/release-packages" | tr -s ' \t' '\n'
    target_packages
} | sed '/^$/d' | awk '!seen[$0]++')
# The indexes must have been valid when the release's commit was made,
# the time of the source archive's first member.
epoch=$(python3 -c 'import sys, tarfile; print(tarfile.open(sys.argv[1]).next().mtime)' "$source_archive") ||
    fail "$source_archive is no archive that tar reads"
grep ':' <<<"$packages" >"$work/foreign" || true

if $varied; then
    settings=(user=rebuilder uid=2345 folder=/srv/rebuild/tree home=/nonexistent umask=002 tz=XST-14
        language=pt_BR host=circulo-rebuild-host domain=circulo-rebuild-domain half_cpus=yes)
else
    settings=(user=builder uid=1000 folder=/build home=/home/builder umask=022 tz=UTC0
        language= host=circulo-release "domain=(none)" half_cpus=no)
fi
printf '%s\n' "${settings[@]}" "version=$version" "archive=${source_archive##*/}" "native=$native" \
    "suite=$release_suite" "epoch=$epoch" >"$work/settings"

# Each hook runs under sh, the root's path its $1, or is a special one
# ("upload", "download", ...) whose arguments mmdebstrap splits as words.
# shellcheck disable=SC2016
hooks=(--setup-hook='mkdir -p "$1/out" && touch "$1/out/problems"')
for file in "$circulo_top/scripts/release-root-hooks.sh:hooks.sh" "$work/settings:settings" \
    "$work/pins:pins" "$work/foreign:foreign" "$circulo_top/release/suite_indexes.py:suite_indexes.py" \
    "$circulo_top/release/mirror_copy.py:mirror_copy.py"; do
    hooks+=(--setup-hook="upload $(sh_quote "${file%:*}") /out/${file##*:}")
done
# shellcheck disable=SC2016
hooks+=(
    --setup-hook='bash "$1/out/hooks.sh" pin "$1"'
    --extract-hook='bash "$1/out/hooks.sh" check "$1"'
    --extract-hook="download /out/problems $(sh_quote "$work/problems")"
    --extract-hook='test ! -s "$1/out/problems"'
)
# The build's seal: a session, network, mounts and host name of its own,
# and, as root, ids of its own.
# shellcheck disable=SC2016
build_hook='chroot "$1" setsid unshare --net --mount --uts --propagation unchanged --fork bash /out/hooks.sh build </dev/null'
if ((EUID == 0)); then
    build_hook="python3 $(sh_quote "$circulo_top/release/user_namespace.py") $first_id $build_hook"
fi
# Where HTTPS goes through a proxy that inspects it, apt in the root trusts
# what this machine's administrator added, as apt here does.
if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
    hooks+=(--customize-hook="copy-in /usr/local/share/ca-certificates /usr/local/share")
fi
# shellcheck disable=SC2016
hooks+=(
    --customize-hook='bash "$1/out/hooks.sh" held "$1"'
    --customize-hook="download /out/problems $(sh_quote "$work/problems")"
    --customize-hook='test ! -s "$1/out/problems"'
    --customize-hook="upload $(sh_quote "$source_archive") /out/${source_archive##*/}"
    --customize-hook='bash "$1/out/hooks.sh" fetch "$1"'
    --customize-hook="$build_hook"
    --customize-hook="copy-out /out/release $(sh_quote "$work")"
)

echo "== making the release root: Debian $release_suite from $mirror, for $architectures; its log: $log"
# Nothing of it reaches a terminal.
status=0
TMPDIR=$work/tmp run_killably mmdebstrap --mode=unshare --variant=apt --architectures="$architectures" "${aptopts[@]}" \
    --include="$(paste -sd, <<<"$packages")" "${hooks[@]}" "$release_suite" /dev/null "${sources[@]}" \
    </dev/null >"$log" 2>&1 || status=$?
if [[ -s $work/problems ]]; then
    echo "$CIRCULO_COMMAND: the release root cannot be made as asked:" >&2
    sed 's/^/  /' "$work/problems" >&2
    if grep -F "InRelease" "$work/problems" >/dev/null; then
        fail "the archive ($mirror, $security) does not serve Debian $release_suite's own indexes of the release's day"
    fi
    later="with --archive URL --security-archive URL (the README's \"Checking a release later\")"
    if grep -E "^[^ ]+ [^ ]+, which the .buildinfo names, is not in the archive$" "$work/problems" >/dev/null; then
        fail "the archive ($mirror) no longer has those versions: check the release from one that has them, $later"
    fi
    if grep -F ", but the suite holds " "$work/problems" >/dev/null; then
        fail "either the release left out an update of the suite, or the archive ($mirror) has moved on" \
            "since it was made: then check the release from the archive as it stood, $later"
    fi
    if [[ -n $pinned ]] && grep -F ".buildinfo" "$work/problems" >/dev/null; then
        fail "the .buildinfo pins other packages than the release's own lists bring into Debian $release_suite's root"
    fi
    fail "multiarch needs one version for every architecture: try again once the archive has it"
fi
if ((status != 0)); then
    # The last of what apt and the build said, without mmdebstrap's steps.
    grep -v '^I: ' "$log" | tail -n 20 >&2
    fail "making the release root failed (mmdebstrap's status $status); the whole log is $log"
fi
[[ -f $work/release/SHA256SUMS ]] || fail "the build in the release root made no release; see $log"
# Copied out as the root's build user owned them.
if ((EUID == 0)); then
    chown -R 0:0 "$work/release"
fi
mv --no-target-directory "$work/release" "$out"
