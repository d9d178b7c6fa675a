#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Installs, on Debian 12 or 13, every tool that developing circulo, making a
# release and checking one use, as far as this machine lacks them: the one
# list of them, which HACKING.md names and CI runs. Run as root (or with sudo).
# Node.js's npm is installed from Debian only where no npm is there already,
# as Node.js from elsewhere brings its own (and conflicts with Debian's).
set -euo pipefail

fail() {
    echo "install-tools.sh: $*" >&2
    exit 1
}

((EUID == 0)) || fail "run as root (or with sudo): it installs Debian packages"

packages=(
    # The build and its tests, as the README's quick start has them, and git
    g++ make cmake libgtest-dev strace git
    # The developer presets and the checkers
    clang libclang-rt-dev valgrind clang-tidy cppcheck clang-format shellcheck reuse hyperfine
    # The release presets on this machine: the Debian package; arm64 and
    # 32-bit ARM, with their libraries below; Windows
    dpkg-dev binutils-aarch64-linux-gnu binutils-arm-linux-gnueabihf qemu-user
    g++-mingw-w64-x86-64-posix wine wine64 zip
    # Making a release, or making one again, in the release root; reading
    # and copying what that root needs; a network of its own for the check
    # that makes it again from such a copy
    mmdebstrap uidmap debian-archive-keyring diffoscope-minimal python3 gpgv iproute2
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

# The ARM presets build against Debian's own C and C++ libraries of their
# architectures, of the GCC version of this machine's g++ (12 on Debian 12,
# 14 on 13).
gcc_version=$(g++ -dumpversion | cut -d. -f1)
libraries=()
for architecture in arm64 armhf; do
    if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        dpkg --add-architecture "$architecture"
        updated=false
    fi
    libraries+=("libc6-dev:$architecture" "libstdc++-$gcc_version-dev:$architecture")
done
install_missing "${libraries[@]}"
