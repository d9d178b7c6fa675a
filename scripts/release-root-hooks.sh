#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# What scripts/release-root.sh has mmdebstrap do as it makes the release
# root, at five of its steps. It reads what it needs from the files that
# release-root.sh puts in the root's /out: settings (KEY=VALUE lines),
# pins (PACKAGE=VERSION lines, for a root of pinned versions) and foreign
# (the packages of other architectures than the root's own).
#
# Usage: release-root-hooks.sh pin ROOT
#   Before the package index is read: pins every package of /out/pins to
#   its version, for apt inside and outside the root alike.
# Usage: release-root-hooks.sh check ROOT
#   Once the index is read, before anything is installed: writes to
#   /out/problems each suite whose signed InRelease is not that of Debian's
#   suite of the release's day (suite_indexes.py); each pinned package and
#   version that the archive lacks, each pinned at another version than the
#   suite would give with no pin, and each pinned that the release's lists
#   do not bring into the root; or, where apt cannot install the packages
#   together, each library that a foreign package needs at another version
#   than the root's own, which multiarch forbids.
# Usage: release-root-hooks.sh held ROOT
#   With everything installed, for a root of pinned versions: writes to
#   /out/problems each package installed that is not pinned at that
#   version, and each pinned that is not installed.
# Usage: release-root-hooks.sh fetch ROOT
#   With everything installed: fetches, into /var/cache/circulo-sources, the
#   Debian package NAME-source of each source whose licence asks that its
#   source go with the programs (packaging/third-party-licenses in the
#   source archive), at the version of that source installed in the root,
#   checked against the root's signed package index.
# Usage: release-root-hooks.sh build
#   In the root, as its root, sealed by release-root.sh (no network, no
#   terminal, host-name and mount namespaces of its own, and, run by root,
#   a user namespace whose ids but root's no account has): gives the build
#   private /tmp and /dev/shm, makes its user and folder, unpacks the source
#   archive there and runs scripts/build-release.sh in it as that user, with
#   nothing but the environment set here, writing the release to
#   /out/release.
set -euo pipefail

readonly sources_folder=/var/cache/circulo-sources

fail() {
    echo "release-root-hooks.sh: $*" >&2
    exit 1
}

# The value of one setting of /out/settings, under ROOT.
setting() {
    sed -n "s/^$2=//p" "$1/out/settings"
}

pin() {
    local package version
    mkdir -p "$1/etc/apt/preferences.d"
    while IFS="=" read -r package version; do
        printf 'Package: %s\nPin: version %s\nPin-Priority: 1001\n\n' "$package" "$version"
    done <"$1/out/pins" >"$1/etc/apt/preferences.d/circulo-release"
}

# The version apt would install of a package, given as NAME:ARCHITECTURE, or
# nothing where the archive has none.
candidate() {
    { apt-cache show --no-all-versions "$1" 2>/dev/null || true; } |
        awk '/^Version: / && v == "" { v = $2 } END { print v }'
}

check() {
    local root=$1 problems=() found package version needed ours theirs native include
    IFS=, read -ra include <<<"$MMDEBSTRAP_INCLUDE"
    # apt's output is read in the C locale, which it does not translate.
    export APT_CONFIG=$MMDEBSTRAP_APT_CONFIG LC_ALL=C
    native=$(setting "$root" native)
    # What the suites' indexes say counts only once they are the suites'.
    local lists indexes status=0
    eval "$(apt-config shell lists Dir::State::lists/d)"
    indexes=$(python3 -B "$root/out/suite_indexes.py" "$lists" "$(setting "$root" suite)" "$(setting "$root" epoch)") ||
        status=$?
    ((status == 0 && ${#indexes} == 0 || status == 1 && ${#indexes} > 0)) ||
        fail "the suites' indexes could not be checked (suite_indexes.py's status $status)"
    if [[ -n $indexes ]]; then
        mapfile -t problems <<<"$indexes"
    fi
    if ((${#problems[@]} == 0)) && [[ -s $root/out/pins ]]; then
        # apt-cache shows each version it has, and passes over the others.
        found=$(xargs -d '\n' apt-cache show <"$root/out/pins" 2>/dev/null | awk -v native="$native" '
            function put() { if (p != "") print ((a == native || a == "all") ? p : p ":" a) "=" v; p = "" }
            /^Package: / { p = $2 } /^Version: / { v = $2 } /^Architecture: / { a = $2 }
            /^$/ { put() } END { put() }')
        while IFS="=" read -r package version; do
            problems+=("$package $version, which the .buildinfo names, is not in the archive")
        done < <(grep -vxF -f <(printf '%s\n' "$found") "$root/out/pins" || true)
        # A pin may only hold what the suite gave that day: an older
        # version than the suite's own is an update left out.
        mkdir -p "$root/out/no-preferences"
        while read -r package version suite_version; do
            problems+=("$package is pinned at $version, but the suite holds $suite_version")
        done < <(cut -d= -f1 <<<"$found" | xargs -d '\n' apt-cache -o Dir::Etc::Preferences=/dev/null \
            -o Dir::Etc::PreferencesParts="$root/out/no-preferences" policy 2>/dev/null | awk -v found="$found" '
            BEGIN { n = split(found, lines, "\n"); for (i = 1; i <= n; i++) { at = index(lines[i], "=")
                    pinned[substr(lines[i], 1, at - 1)] = substr(lines[i], at + 1) } }
            /^[^ ]/ { package = substr($0, 1, length($0) - 1) }
            /^  Candidate: / && package in pinned && $2 != pinned[package] { print package, pinned[package], $2 }')
        # What the release's lists bring in: the essential packages and
        # apt, which the root starts from, and the lists' own, as pinned;
        # where apt cannot install them together, the step below says why.
        local brought
        if brought=$(apt-get --simulate -o Dir::State::Status=/dev/null dist-upgrade 2>/dev/null &&
            apt-get --simulate -o Dir::State::Status=/dev/null install "${include[@]}" 2>/dev/null); then
            while IFS="=" read -r package version; do
                problems+=("$package $version, which the .buildinfo names, is no package that the release's lists bring into the root")
            done < <(awk -F= 'NR == FNR { if (split($0, word, " ") > 1 && word[1] == "Inst") brought[word[2]]; next } !($1 in brought)' \
                <(printf '%s\n' "$brought") "$root/out/pins")
        fi
    fi
    # apt installs another architecture's libraries only at the very version
    # of the root's own. Where it cannot, each library the foreign packages
    # need (as apt would pick them alone) is compared with the root's own.
    local foreign=() architecture names
    mapfile -t foreign <"$root/out/foreign"
    if ((${#problems[@]} == 0 && ${#foreign[@]} > 0)) &&
        ! apt-get --simulate install "${include[@]}" >/dev/null 2>&1; then
        for architecture in $(printf '%s\n' "${foreign[@]}" | sed 's/.*://' | sort -u); do
            mapfile -t names < <(printf '%s\n' "${foreign[@]}" | sed -n "s/:$architecture\$//p")
            while read -r needed theirs; do
                ours=$(candidate "$needed:$native")
                if [[ -n $ours && $ours != "$theirs" ]] && apt-cache show --no-all-versions "$needed:$architecture" |
                    grep -x 'Multi-Arch: same' >/dev/null; then
                    problems+=("$needed: the archive has $theirs for $architecture and $ours for $native")
                fi
            done < <(apt-get --simulate -o "APT::Architecture=$architecture" -o "APT::Architectures=$architecture" \
                install "${names[@]}" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p')
        done
        ((${#problems[@]} > 0)) ||
            problems+=("apt cannot install the packages together: $({ apt-get --simulate install "${include[@]}" 2>&1 || true; } | tail -n 5)")
    fi
    if ((${#problems[@]} > 0)); then
        printf '%s\n' "${problems[@]}" >"$root/out/problems"
    fi
}

held() {
    local root=$1 installed
    [[ -s $root/out/pins ]] || return 0
    export LC_ALL=C
    # As the .buildinfo names them (release/buildinfo.py).
    # shellcheck disable=SC2016 # dpkg-query's own format
    installed=$(chroot "$root" dpkg-query --show --showformat='${db:Status-Abbrev} ${Package} ${Architecture} ${Version}\n' |
        awk -v native="$(setting "$root" native)" '$1 == "ii" {
            print (($3 == native || $3 == "all") ? $2 : $2 ":" $3) "=" $4 }' | sort)
    {
        comm -23 <(printf '%s\n' "$installed") <(sort "$root/out/pins") |
            sed 's/=\(.*\)/ \1 is installed in the root, but the .buildinfo does not pin it so/'
        comm -13 <(printf '%s\n' "$installed") <(sort "$root/out/pins") |
            sed 's/=\(.*\)/ \1, which the .buildinfo names, is not installed in the root/'
    } >"$root/out/problems"
}

fetch() {
    local root=$1 source version
    export APT_CONFIG=$MMDEBSTRAP_APT_CONFIG LC_ALL=C
    mkdir -p "$root$sources_folder"
    tar -xzOf "$root/out/$(setting "$root" archive)" --wildcards '*/packaging/third-party-licenses' |
        awk '$1 !~ /^#/ && $2 == "yes" { print $1 }' | while read -r source; do
        # shellcheck disable=SC2016 # dpkg-query's own format
        chroot "$root" dpkg-query --show --showformat='${source:Package} ${source:Version}\n' |
            awk -v source="$source" '$1 == source { print $2 }' | sort -u | while read -r version; do
            echo "fetching $source-source $version"
            # apt checks what it fetches against the signed index.
            (cd "$root$sources_folder" && apt-get download --quiet "$source-source=$version") ||
                fail "apt could not fetch $source-source $version, the source of the $source installed"
        done
    done
    chmod -R u=rwX,go=rX "$root$sources_folder"
}

build() {
    local archive user uid folder home processors cpus
    archive=/out/$(setting / archive)
    user=$(setting / user) uid=$(setting / uid) folder=$(setting / folder) home=$(setting / home)
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    mount -t tmpfs -o mode=1777 tmpfs /dev/shm
    if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
        update-ca-certificates >/dev/null
    fi
    # Through the system calls: /proc/sys belongs to the machine's own root.
    hostname "$(setting / host)"
    domainname "$(setting / domain)"
    rm -f /etc/hostname

    echo "$user:x:$uid:$uid::$home:/bin/sh" >>/etc/passwd
    echo "$user:x:$uid:" >>/etc/group
    mkdir -p "$folder"
    chown "$uid:$uid" "$folder" /out
    if [[ $home != /nonexistent ]]; then
        install -d -o "$uid" -g "$uid" "$home"
    fi

    processors=$(nproc)
    cpus=0-$((processors - 1))
    if [[ $(setting / half_cpus) == yes ]]; then
        cpus=0-$(((processors + 1) / 2 - 1))
    fi
    echo "== building as $user in $folder, on processors $cpus of $processors, as host $(hostname)"
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    exec taskset --cpu-list "$cpus" setpriv --reuid="$uid" --regid="$uid" --clear-groups -- \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" USER="$user" \
        LC_ALL=C.UTF-8 LANGUAGE="$(setting / language)" TZ="$(setting / tz)" \
        bash -c 'umask "$1" && cd "$2" && tar -xzf "$3" && cd "circulo-$4" &&
            exec bash scripts/build-release.sh "$3" /out/release "$5"' \
        bash "$(setting / umask)" "$folder" "$archive" "$(setting / version)" "$sources_folder"
}

case ${1:-} in
pin | check | held | fetch) "$1" "$2" ;;
build) build ;;
*) fail "no such step '${1:-}'" ;;
esac
