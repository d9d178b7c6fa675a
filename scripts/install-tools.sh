#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Installs, on Debian 12 or 13, every tool that developing circulo, making a
# release and checking one use, as far as this machine lacks them: those
# below, and what each target of packaging/targets needs, with the
# architectures it runs on added. Run as root (or with sudo). Node.js's npm
# is installed from Debian only where no npm is there already, as Node.js
# from elsewhere brings its own (and conflicts with Debian's).
# CycloneDX's validator, which the release check runs, comes from the npm
# registry, installed once for each of its package-lock.json.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

((EUID == 0)) || fail "run as root (or with sudo): it installs Debian packages"

packages=(
    # The build and its tests, as the README's quick start has them, and git
    g++ make cmake libgtest-dev strace git
    # The developer presets and the checkers
    clang libclang-rt-dev valgrind clang-tidy cppcheck clang-format shellcheck reuse hyperfine
    # The Debian package's build
    dpkg-dev
    # Making a release, or making one again, in the release root; reading
    # and copying what that root needs; a network of its own for the check
    # that makes it again from such a copy
    mmdebstrap uidmap debian-archive-keyring python3 gpgv iproute2
    # Checking a release before it is published
    unzip mandoc man-db lintian piuparts debootstrap devscripts jq ca-certificates
)
if ! command -v npm >/dev/null; then
    packages+=(npm)
fi

updated=false
# Installs those of the packages named that are not installed yet.
install_missing() {
    local package missing=()
    for package; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]} > 0)); then
        echo "install-tools.sh: installing ${missing[*]}"
        if ! $updated; then
            apt-get update
            updated=true
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

install_missing "${packages[@]}"

# CycloneDX's validator, which the release check runs, installed once from
# the npm registry: in a folder of its own for each package-lock.json (which
# fixes every module's version and hash), by its SHA-256, where
# release/bom_validator.py looks for it.
validator_source=$circulo_top/scripts/bom-validator
validator=/usr/local/lib/circulo/bom-validator-$(sha256sum <"$validator_source/package-lock.json" | cut -d' ' -f1)
if [[ ! -d $validator/node_modules ]]; then
    echo "install-tools.sh: installing CycloneDX's validator in $validator"
    mkdir -p "${validator%/*}"
    # Made whole beside its place, then moved there: a run cut short leaves
    # no validator half installed.
    validator_work=$(mktemp -d "$validator.XXXXXX")
    trap 'rm -rf "$validator_work"' EXIT
    cp "$validator_source/package.json" "$validator_source/package-lock.json" "$validator_work/"
    (cd "$validator_work" && npm ci --no-audit --no-fund --loglevel=error) ||
        fail "npm could not install CycloneDX's validator"
    chmod -R a+rX "$validator_work"
    mv "$validator_work" "$validator"
fi

# The targets' packages as the release root has them, with their
# architectures added, but for the C++ library of other architectures, which
# is that of this machine's g++ (12 on Debian 12, 14 on 13).
gcc_version=$(g++ -dumpversion | cut -d. -f1)
while read -r architecture; do
    if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        dpkg --add-architecture "$architecture"
        updated=false
    fi
done < <(foreign_architectures)
mapfile -t target_packages < <(target_packages |
    sed -E "s/^libstdc\+\+-[0-9]+-dev:/libstdc++-$gcc_version-dev:/" | sort -u)
install_missing "${target_packages[@]}"
