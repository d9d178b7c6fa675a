#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes a release: builds and tests every release file afresh, each in its
# preset's own build folder, and, in a git checkout, makes the source archive
# of HEAD; then leaves them in dist/ with SHA256SUMS, and nothing else there.
# dist/ is replaced only once every file is made and its checksum checked: a
# run that fails leaves the last release as it was.
#
# Usage: scripts/dist.sh [--check-tools]
#   --check-tools only looks for the tools a release needs, and names each
#   missing one with the Debian package that has it.
#   The files' times come from SOURCE_DATE_EPOCH when it is set, otherwise
#   from the last commit (which a source archive records); the same commit
#   gives the same bytes anywhere.
set -euo pipefail

cd "$(dirname "$0")/.."

fail() {
    echo "dist.sh: $*" >&2
    exit 1
}

# Each preset's workflow configures, builds, tests and packs one release file.
readonly presets=(release release-deb release-aarch64 release-windows)

# What those workflows run, each with the Debian package that has it.
readonly tools=(
    cmake=cmake make=make g++=g++ strip=binutils strace=strace
    /usr/src/googletest/CMakeLists.txt=libgtest-dev
    clang++=clang aarch64-linux-gnu-ld=binutils-aarch64-linux-gnu qemu-aarch64=qemu-user
    /usr/lib/aarch64-linux-gnu/libc.a=libc6-dev:arm64
    x86_64-w64-mingw32-g++-posix=g++-mingw-w64-x86-64-posix
    wine=wine wineboot=wine wineserver=wine /usr/lib/wine/wine64=wine64 flock=util-linux
    dpkg-deb=dpkg-dev dpkg-shlibdeps=dpkg-dev dpkg-gencontrol=dpkg-dev dpkg-buildflags=dpkg-dev
    dpkg-query=dpkg apt-get=apt tar=tar gzip=gzip zip=zip sha256sum=coreutils
)

# The source archive comes from the repository; a tree unpacked from one has
# none, and makes the other files alone.
checkout=$(pwd -P)
readonly checkout
in_checkout=false
if [[ -e .git ]]; then
    in_checkout=true
fi
required=("${tools[@]}")
if $in_checkout; then
    required+=(git=git)
fi
missing=()
for entry in "${required[@]}"; do
    tool=${entry%%=*}
    if [[ $tool == /* ]]; then
        [[ -e $tool ]] && continue
    elif command -v "$tool" >/dev/null; then
        continue
    fi
    missing+=("$tool (Debian package ${entry#*=})")
done
if ((${#missing[@]} > 0)); then
    printf 'dist.sh: not found: %s\n' "${missing[@]}" >&2
    exit 1
fi
[[ ${1:-} != --check-tools ]] || exit 0
(($# == 0)) || fail "usage: scripts/dist.sh [--check-tools]"

CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL

for preset in "${presets[@]}"; do
    echo "== $preset"
    rm -rf "build-$preset"
    cmake --workflow --preset "$preset"
done

staging=$(mktemp -d dist.new.XXXXXX)
trap 'rm -rf "$staging"' EXIT
chmod u=rwx,go=rx "$staging"
shopt -s nullglob
for preset in "${presets[@]}"; do
    packed=("build-$preset"/*.{tar.gz,zip,deb})
    ((${#packed[@]} == 1)) || fail "build-$preset holds ${#packed[@]} release files, not one"
    cp "${packed[0]}" "$staging/"
done

if $in_checkout; then
    changes=$(git -c "safe.directory=$checkout" status --porcelain --untracked-files=no)
    if [[ -n $changes ]]; then
        echo "dist.sh: the checkout has uncommitted changes; the source archive is of HEAD" >&2
    fi
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-release/CPackConfig.cmake)
    [[ -n $version ]] || fail "build-release/CPackConfig.cmake names no version"
    bash scripts/source-archive.sh "$version" "$staging/circulo-$version.tar.gz"
else
    echo "dist.sh: not a git checkout, so no source archive: the other files are made alone"
fi

# In the C locale the files are listed in the same order everywhere.
(cd "$staging" && export LC_ALL=C && released=(*) && sha256sum -- "${released[@]}" >SHA256SUMS)
bash scripts/check-release.sh --sums-only "$staging"

previous=$(mktemp -d dist.old.XXXXXX)
if [[ -d dist ]]; then
    mv dist "$previous/"
fi
mv "$staging" dist
rm -rf "$previous"
echo "== the release is in dist/"
