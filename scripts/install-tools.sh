#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Installs, on Debian 12 or 13, every tool that developing circulo, making a
# release and checking one use, as far as this machine lacks them: those
# below, and what the release root and each of its targets need, as the
# release's plan (packaging/release.toml) gives them, with the architectures
# they run on added. Python comes first, as the plan's reader is Python.
# Run as root. Node.js's npm is installed from Debian only where no npm is
# there already, as Node.js from elsewhere brings its own (and conflicts
# with Debian's).
set -euo pipefail

fail() {
    echo "install-tools.sh: $*" >&2
    exit 1
}

((EUID == 0)) || fail "run as root: it installs Debian packages"
release_program=$(dirname "$0")/../release

packages=(
    # The build and its tests, as the README's quick start has them, and git
    g++ make cmake libgtest-dev strace git
    # The developer presets and the checkers
    clang libclang-rt-dev valgrind clang-tidy cppcheck clang-format shellcheck reuse pyflakes3 hyperfine
    # The Debian package's build
    dpkg-dev
    # Making a release, or making one again, in the release root; reading
    # and copying what that root needs; a network of its own for the check
    # that makes it again from such a copy
    mmdebstrap uidmap debian-archive-keyring python3 gpgv iproute2
    # Checking a release before it is published; signing it, and checking
    # its signatures
    unzip mandoc man-db lintian piuparts debootstrap devscripts jq ca-certificates openssh-client
    # Fetching the copy of GoogleTest's release tarball below
    curl
)
if ! command -v npm >/dev/null; then
    packages+=(npm)
fi

# What is made beside its place, before it is moved there, goes if the run
# is cut short: a run leaves nothing half installed.
unfinished=()
trap 'rm -rf "${unfinished[@]}"' EXIT

updated=false
# Every package looked for, and those that this run installed, for the
# last line to tell.
wanted=() installed=()
# Installs those of the packages named that are not installed yet.
install_missing() {
    local package missing=()
    wanted+=("$@")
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
        installed+=("${missing[@]}")
    fi
}

install_missing python3
install_missing "${packages[@]}"

# CycloneDX's validator, which the release check runs, installed once from
# the npm registry: in a folder of its own for each package-lock.json (which
# fixes every module's version and hash), by its SHA-256, where
# release/bom_validator.py looks for it.
validator_source=$(dirname "$0")/bom-validator
validator=/usr/local/lib/circulo/bom-validator-$(sha256sum <"$validator_source/package-lock.json" | cut -d' ' -f1)
if [[ ! -d $validator/node_modules ]]; then
    echo "install-tools.sh: installing CycloneDX's validator in $validator"
    mkdir -p "${validator%/*}"
    validator_work=$(mktemp -d "$validator.XXXXXX")
    unfinished+=("$validator_work")
    cp "$validator_source/package.json" "$validator_source/package-lock.json" "$validator_work/"
    (cd "$validator_work" && npm ci --no-audit --no-fund --loglevel=error) ||
        fail "npm could not install CycloneDX's validator"
    chmod -R a+rX "$validator_work"
    mv "$validator_work" "$validator"
fi

# GoogleTest's release tarball, as the build pins it, for the tests of a
# build that finds no GoogleTest installed: Debian keeps the same bytes in
# its archive's pool, which this machine's apt reaches.
googletest_copy=/usr/local/share/circulo/googletest.tar.gz
mapfile -t googletest_pin < <(cmake -P "$(dirname "$0")/../cmake/TestFramework.cmake")
((${#googletest_pin[@]} == 2)) || fail "cmake/TestFramework.cmake did not print GoogleTest's version and hash"
if ! echo "${googletest_pin[1]}  $googletest_copy" | sha256sum --check --status 2>/dev/null; then
    # shellcheck disable=SC2016 # apt's own placeholder
    mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' | head -n 1)
    [[ -n $mirror ]] || fail "apt's sources here lack Debian's archive, whose pool holds GoogleTest's tarball"
    url=${mirror%/}/pool/main/g/googletest/googletest_${googletest_pin[0]}.orig.tar.gz
    echo "install-tools.sh: fetching GoogleTest's release tarball into $googletest_copy from $url"
    mkdir -p "${googletest_copy%/*}"
    googletest_work=$(mktemp "$googletest_copy.XXXXXX")
    unfinished+=("$googletest_work")
    curl -fsS --retry 3 -o "$googletest_work" "$url" || fail "could not fetch $url"
    echo "${googletest_pin[1]}  $googletest_work" | sha256sum --check --status ||
        fail "$url is not GoogleTest ${googletest_pin[0]}'s release tarball: its SHA-256 is not ${googletest_pin[1]}"
    chmod a+r "$googletest_work"
    mv "$googletest_work" "$googletest_copy"
fi

# A fact of the release's plan, a line each.
plan() {
    CIRCULO_COMMAND=install-tools.sh python3 -B "$release_program" plan "$@"
}

# The packages as the release root has them, with their architectures
# added, but for the C++ library of other architectures, which is that of
# this machine's g++ (12 on Debian 12, 14 on 13).
gcc_version=$(g++ -dumpversion | cut -d. -f1)
# Read whole first, so that a plan that cannot be read stops the run.
architectures=$(plan architectures)
plan_packages=$(plan packages)
for architecture in $architectures; do
    if [[ $architecture != "$(dpkg --print-architecture)" ]] &&
        ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        dpkg --add-architecture "$architecture"
        updated=false
    fi
done
mapfile -t target_packages < <(echo "$plan_packages" |
    sed -E "s/^libstdc\+\+-[0-9]+-dev:/libstdc++-$gcc_version-dev:/" | sort -u)
install_missing "${target_packages[@]}"
echo "install-tools.sh: every tool is here: $(printf '%s\n' "${wanted[@]}" | sort -u | wc -l) Debian packages" \
    "(${#installed[@]} of them installed by this run), CycloneDX's validator in $validator, GoogleTest's release" \
    "tarball in $googletest_copy"
