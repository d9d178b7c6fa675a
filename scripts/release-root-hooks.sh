#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# What scripts/release-root.sh has mmdebstrap do as it makes the release
# root, at three of its steps. It takes all it needs from the environment,
# which mmdebstrap keeps for its hooks.
#
# Usage: release-root-hooks.sh pin ROOT
#   Before the package index is read: pins every package of CIRCULO_PINS
#   ("PACKAGE=VERSION" lines) to its version, for apt inside and outside
#   the root alike.
# Usage: release-root-hooks.sh check ROOT
#   Once the index is read, before anything is installed: stops, naming each
#   package and version, when a version pinned is not in the archive, or
#   when a library that CIRCULO_FOREIGN (packages of another architecture)
#   needs is there at another version than the root's own, which multiarch
#   forbids.
# Usage: release-root-hooks.sh build
#   In the root, as its root, in a host-name namespace of its own: makes the
#   build's user and folder, unpacks /out/circulo-CIRCULO_VERSION.tar.gz
#   there and runs scripts/build-release.sh in it as that user, with nothing
#   but the environment set here, writing the release to /out/release. The
#   build's user, folder, home, umask, time zone, language, host and domain
#   name come from CIRCULO_USER, CIRCULO_UID, CIRCULO_FOLDER, CIRCULO_HOME,
#   CIRCULO_UMASK, CIRCULO_TZ, CIRCULO_LANGUAGE, CIRCULO_HOST and
#   CIRCULO_DOMAIN; CIRCULO_HALF_CPUS, when set, builds on half the
#   processors.
set -euo pipefail

fail() {
    echo "release-root.sh: $*" >&2
    exit 1
}

pin() {
    local package version
    mkdir -p "$1/etc/apt/preferences.d"
    while IFS="=" read -r package version; do
        printf 'Package: %s\nPin: version %s\nPin-Priority: 1001\n\n' "$package" "$version"
    done <<<"$CIRCULO_PINS" >"$1/etc/apt/preferences.d/circulo-release"
}

# The version apt would install of a package, given as NAME:ARCHITECTURE, or
# nothing where the archive has none.
candidate() {
    { apt-cache show --no-all-versions "$1" 2>/dev/null || true; } |
        awk '/^Version: / && v == "" { v = $2 } END { print v }'
}

check() {
    local problems=() found package version needed ours theirs
    # apt's output is read in the C locale, which it does not translate.
    export APT_CONFIG=$MMDEBSTRAP_APT_CONFIG LC_ALL=C
    if [[ -n $CIRCULO_PINS ]]; then
        # apt-cache shows each version it has, and passes over the others.
        mapfile -t pins <<<"$CIRCULO_PINS"
        found=$(apt-cache show "${pins[@]}" 2>/dev/null | awk -v native="$CIRCULO_NATIVE" '
            function put() { if (p != "") print ((a == native || a == "all") ? p : p ":" a) "=" v; p = "" }
            /^Package: / { p = $2 } /^Version: / { v = $2 } /^Architecture: / { a = $2 }
            /^$/ { put() } END { put() }')
        while IFS="=" read -r package version; do
            problems+=("$package $version, which the .buildinfo names, is not in the archive")
        done < <(grep -vxF -f <(printf '%s\n' "$found") <<<"$CIRCULO_PINS" || true)
    fi
    # apt installs another architecture's libraries only at the very version
    # of the root's own. Where it cannot, each library the foreign packages
    # need (as apt would pick them alone) is compared with the root's own.
    local include foreign=() architecture names
    IFS=, read -ra include <<<"$MMDEBSTRAP_INCLUDE"
    if [[ -n $CIRCULO_FOREIGN ]]; then
        mapfile -t foreign <<<"$CIRCULO_FOREIGN"
    fi
    if ((${#foreign[@]} > 0)) && ! apt-get --simulate install "${include[@]}" >/dev/null 2>&1; then
        for architecture in $(printf '%s\n' "${foreign[@]}" | sed 's/.*://' | sort -u); do
            mapfile -t names < <(printf '%s\n' "${foreign[@]}" | sed -n "s/:$architecture\$//p")
            while read -r needed theirs; do
                ours=$(candidate "$needed:$CIRCULO_NATIVE")
                if [[ -n $ours && $ours != "$theirs" ]] && apt-cache show --no-all-versions "$needed:$architecture" |
                    grep -x 'Multi-Arch: same' >/dev/null; then
                    problems+=("$needed: the archive has $theirs for $architecture and $ours for $CIRCULO_NATIVE")
                fi
            done < <(apt-get --simulate -o "APT::Architecture=$architecture" -o "APT::Architectures=$architecture" \
                install "${names[@]}" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p')
        done
        ((${#problems[@]} > 0)) ||
            problems+=("apt cannot install the packages together: $({ apt-get --simulate install "${include[@]}" 2>&1 || true; } | tail -n 5)")
    fi
    if ((${#problems[@]} > 0)); then
        printf 'release-root.sh: the release root cannot be made as asked:\n' >&2
        printf '  %s\n' "${problems[@]}" >&2
        if [[ -z $CIRCULO_PINS ]]; then
            fail "multiarch needs one version for every architecture: try again once the archive has it"
        fi
        exit 1
    fi
}

build() {
    local archive=/out/circulo-$CIRCULO_VERSION.tar.gz processors cpus
    if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
        update-ca-certificates >/dev/null
    fi
    # Through the system calls: /proc/sys belongs to the machine's own root.
    hostname "$CIRCULO_HOST"
    domainname "$CIRCULO_DOMAIN"
    rm -f /etc/hostname

    echo "$CIRCULO_USER:x:$CIRCULO_UID:$CIRCULO_UID::$CIRCULO_HOME:/bin/sh" >>/etc/passwd
    echo "$CIRCULO_USER:x:$CIRCULO_UID:" >>/etc/group
    mkdir -p "$CIRCULO_FOLDER"
    chown "$CIRCULO_UID:$CIRCULO_UID" "$CIRCULO_FOLDER" /out
    if [[ $CIRCULO_HOME != /nonexistent ]]; then
        install -d -o "$CIRCULO_UID" -g "$CIRCULO_UID" "$CIRCULO_HOME"
    fi

    processors=$(nproc)
    cpus=0-$((processors - 1))
    if [[ -n $CIRCULO_HALF_CPUS ]]; then
        cpus=0-$(((processors + 1) / 2 - 1))
    fi
    echo "== building as $CIRCULO_USER in $CIRCULO_FOLDER, on processors $cpus of $processors," \
        "as host $(hostname)"
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    exec taskset --cpu-list "$cpus" setpriv --reuid="$CIRCULO_UID" --regid="$CIRCULO_UID" --clear-groups -- \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$CIRCULO_HOME" USER="$CIRCULO_USER" \
        LC_ALL=C.UTF-8 LANGUAGE="$CIRCULO_LANGUAGE" TZ="$CIRCULO_TZ" \
        bash -c 'umask "$1" && cd "$2" && tar -xzf "$3" && cd "circulo-$4" &&
            exec bash scripts/build-release.sh "$3" /out/release' \
        bash "$CIRCULO_UMASK" "$CIRCULO_FOLDER" "$archive" "$CIRCULO_VERSION"
}

case ${1:-} in
pin | check) "$1" "$2" ;;
build) build ;;
*) fail "release-root-hooks.sh: no such step '${1:-}'" ;;
esac
