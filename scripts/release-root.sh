#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes the release files from a source archive in the release root: a
# fresh, minimal Debian 12 (bookworm) root that mmdebstrap makes for the
# purpose from this machine's own Debian archive, holding Debian's essential
# packages, apt and the packages of packaging/release-packages, with what
# they depend on. There an unprivileged user unpacks the archive and runs
# scripts/build-release.sh in it, with a fixed path and environment, so that
# nothing of this machine's compilers, libraries, tools, environment or home
# folder reaches the files. The root goes when the run ends, and everything
# started in it with it: mmdebstrap gives it process, mount and host-name
# namespaces of its own.
#
# Usage: scripts/release-root.sh [--pinned BUILDINFO] [--varied] SOURCE_ARCHIVE OUT
#   OUT, which must not exist yet, receives the release files.
#   --pinned installs exactly the packages, at exactly the versions, that a
#   release's .buildinfo names, and stops, naming them, when the archive no
#   longer has some of them.
#   --varied builds as another user, in another folder, with another umask,
#   time zone, language, host and domain name, and on half the processors.
#
# Run as root, or as an ordinary user with subordinate user and group ids
# (mmdebstrap's unshare mode); mmdebstrap and what it needs must be there.
set -euo pipefail

fail() {
    echo "release-root.sh: $*" >&2
    exit 1
}

usage="usage: scripts/release-root.sh [--pinned BUILDINFO] [--varied] SOURCE_ARCHIVE OUT"
pinned=""
varied=false
while (($# > 0)); do
    case $1 in
    --pinned)
        (($# >= 2)) || fail "$usage"
        pinned=$(realpath "$2")
        [[ -f $pinned ]] || fail "$2: no such file"
        shift 2
        ;;
    --varied)
        varied=true
        shift
        ;;
    -*) fail "$usage" ;;
    *) break ;;
    esac
done
(($# == 2)) || fail "$usage"
source_archive=$(realpath "$1")
out=$(realpath -m "$2")
readonly source_archive out pinned varied
[[ -f $source_archive ]] || fail "$1: no such file"
[[ $source_archive =~ /circulo-([0-9]+(\.[0-9]+)*)\.tar\.gz$ ]] ||
    fail "$1 is not a source archive, circulo-VERSION.tar.gz"
readonly version=${BASH_REMATCH[1]}
[[ ! -e $out ]] || fail "$2 is there already"
cd "$(dirname "$0")/.."

# What this machine needs, looked for before anything is made.
missing=()
for entry in mmdebstrap:mmdebstrap apt-get:apt apt-cache:apt; do
    command -v "${entry%:*}" >/dev/null || missing+=("${entry%:*} (Debian package ${entry#*:})")
done
if ((EUID != 0)); then
    for entry in newuidmap:uidmap newgidmap:uidmap; do
        command -v "${entry%:*}" >/dev/null || missing+=("${entry%:*} (Debian package ${entry#*:})")
    done
fi
if ((${#missing[@]} > 0)); then
    printf 'release-root.sh: not found: %s\n' "${missing[@]}" >&2
    exit 1
fi
if ((EUID != 0)); then
    user=$(id -un)
    # The range to suggest starts past every range already given, as
    # useradd's own would, so that no two users share ids; where neither
    # file exists yet, no user has any.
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
fi

# This machine's Debian archive and security archive, as apt reaches them:
# the release root comes from the same mirror, whatever release runs here.
archive_of() {
    # shellcheck disable=SC2016 # apt's own format, not the shell's
    apt-get indextargets --format '$(REPO_URI)' "Label: $1" | sed -n 1p
}
mirror=$(archive_of Debian)
security=$(archive_of Debian-Security)
[[ -n $mirror && -n $security ]] ||
    fail "apt reaches no Debian archive or no security archive here: run apt-get update"
readonly suite=bookworm
sources=("deb $mirror $suite main" "deb $mirror $suite-updates main" "deb $security $suite-security main")

# The packages: the release's list, or every package of a .buildinfo. The
# root is of this machine's architecture, and the release's files are made
# on amd64.
native=$(dpkg --print-architecture)
[[ $native == amd64 ]] || fail "this machine is $native: the release is made on amd64"
if [[ -n $pinned ]]; then
    mapfile -t pins < <(sed -n '/^Installed-Build-Depends:/,/^[^ ]/{s/^ \([^ ]*\) (= \([^)]*\)),\{0,1\}$/\1=\2/p}' "$pinned")
    ((${#pins[@]} > 0)) || fail "$pinned names no installed package"
    packages=("${pins[@]%%=*}")
else
    pins=()
    mapfile -t packages < <(sed 's/#.*//' packaging/release-packages | tr -s ' \t' '\n' | sed '/^$/d')
fi
architectures=$({
    echo "$native"
    printf '%s\n' "${packages[@]}" | sed -n 's/^[^:]*://p'
} | awk '!seen[$0]++' | paste -sd,)

# What scripts/release-root-hooks.sh, run by mmdebstrap as it makes the
# root, takes: mmdebstrap keeps this environment for its hooks.
if $varied; then
    export CIRCULO_USER=rebuilder CIRCULO_UID=2345 CIRCULO_FOLDER=/srv/rebuild/tree \
        CIRCULO_HOME=/nonexistent CIRCULO_UMASK=002 CIRCULO_TZ=XST-14 CIRCULO_LANGUAGE=pt_BR \
        CIRCULO_HOST=circulo-rebuild-host CIRCULO_DOMAIN=circulo-rebuild-domain CIRCULO_HALF_CPUS=1
else
    export CIRCULO_USER=builder CIRCULO_UID=1000 CIRCULO_FOLDER=/build CIRCULO_HOME=/home/builder \
        CIRCULO_UMASK=022 CIRCULO_TZ=UTC0 CIRCULO_LANGUAGE='' CIRCULO_HOST=circulo-release \
        CIRCULO_DOMAIN='(none)' CIRCULO_HALF_CPUS=
fi
export CIRCULO_VERSION=$version CIRCULO_NATIVE=$native
CIRCULO_PINS=$(printf '%s\n' "${pins[@]}")
CIRCULO_FOREIGN=""
if [[ -z $pinned ]]; then
    CIRCULO_FOREIGN=$(printf '%s\n' "${packages[@]}" | grep -v -e ":$native\$" | grep : || true)
fi
export CIRCULO_PINS CIRCULO_FOREIGN

work=$(mktemp -d "${TMPDIR:-/tmp}/circulo-release-root.XXXXXX")
readonly work
trap 'rm -rf "$work"' EXIT

# Each hook is a command that mmdebstrap runs with sh, the root's path its
# $1; "upload" copies a file in.
# shellcheck disable=SC2016
hooks=(
    --setup-hook='mkdir -p "$1/out"'
    --setup-hook="upload scripts/release-root-hooks.sh /out/hooks.sh"
)
if [[ -n $pinned ]]; then
    # shellcheck disable=SC2016
    hooks+=(--setup-hook='bash "$1/out/hooks.sh" pin "$1"')
fi
# Where HTTPS goes through a proxy that inspects it, apt in the root trusts
# what this machine's administrator added, as apt here does.
if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
    hooks+=(--customize-hook="copy-in /usr/local/share/ca-certificates /usr/local/share")
fi
# shellcheck disable=SC2016
hooks+=(
    --extract-hook='bash "$1/out/hooks.sh" check "$1"'
    --customize-hook="upload $source_archive /out/circulo-$version.tar.gz"
    --customize-hook='chroot "$1" unshare --uts -- bash /out/hooks.sh build'
    --customize-hook="copy-out /out/release $work"
)

echo "== making the release root: Debian 12 ($suite) from $mirror, for $architectures"
packages_list=$(printf '%s\n' "${packages[@]}" | paste -sd,)
# shellcheck disable=SC2016
mmdebstrap --mode=unshare --variant=apt --architectures="$architectures" \
    --include="$packages_list" \
    "${hooks[@]}" "$suite" /dev/null "${sources[@]}"

[[ -f $work/release/SHA256SUMS ]] || fail "the build in the release root made no release"
# Copied out as the root's build user owned them.
if ((EUID == 0)); then
    chown -R 0:0 "$work/release"
fi
mv "$work/release" "$out"
