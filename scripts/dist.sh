#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes a release: builds and tests every program's release file afresh,
# each in its preset's own build folder; gathers the third-party sources
# that the programs' licences ask to go with them; in a git checkout, makes
# the source archive of HEAD; and describes all of them in a bill of
# materials. Then leaves them in dist/ with SHA256SUMS, and nothing else
# there. dist/ is replaced only once every file is made and its checksum
# checked: a run that fails leaves the last release as it was.
#
# Usage: scripts/dist.sh [--check-tools | --source-archive FILE]
#   --check-tools only looks for the tools a release needs, and names each
#   missing one with the Debian package that has it.
#   --source-archive, in a tree unpacked from a source archive, releases
#   that archive with the files made from it.
#   The files' times come from SOURCE_DATE_EPOCH when it is set, otherwise
#   from the last commit (which a source archive records); the same commit
#   gives the same bytes anywhere. The third-party sources fetched are kept
#   in build-cache/ (or CIRCULO_SOURCES_CACHE) for the next release.
set -euo pipefail

cd "$(dirname "$0")/.."

fail() {
    echo "dist.sh: $*" >&2
    exit 1
}

usage="usage: scripts/dist.sh [--check-tools | --source-archive FILE]"
check_tools_only=false
given_source_archive=""
case ${1:-} in
"") ;;
--check-tools) check_tools_only=true ;;
--source-archive)
    (($# == 2)) || fail "$usage"
    given_source_archive=$(realpath "$2")
    shift
    ;;
*) fail "$usage" ;;
esac
(($# <= 1)) || fail "$usage"
cache=$(realpath -m "${CIRCULO_SOURCES_CACHE:-build-cache/third-party-sources}")

# Each preset's workflow configures, builds, tests and packs one release file.
readonly presets=(release release-deb release-aarch64 release-windows)

# What those workflows run, each with the Debian package that has it.
readonly tools=(
    cmake:cmake make:make g++:g++ strip:binutils strace:strace
    /usr/src/googletest/CMakeLists.txt:libgtest-dev
    clang++:clang aarch64-linux-gnu-ld:binutils-aarch64-linux-gnu qemu-aarch64:qemu-user
    /usr/lib/aarch64-linux-gnu/libc.a:libc6-dev:arm64 apt-cache:apt
    x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
    wine:wine wineboot:wine wineserver:wine /usr/lib/wine/wine64:wine64 flock:util-linux
    dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev dpkg-gencontrol:dpkg-dev dpkg-buildflags:dpkg-dev
    dpkg-query:dpkg apt-get:apt tar:tar gzip:gzip zip:zip sha256sum:coreutils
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
    required+=(git:git)
fi
missing=()
for entry in "${required[@]}"; do
    tool=${entry%%:*}
    if [[ $tool == /* ]]; then
        [[ -e $tool ]] && continue
    elif command -v "$tool" >/dev/null; then
        continue
    fi
    missing+=("$tool (Debian package ${entry#*:})")
done
if ((${#missing[@]} > 0)); then
    printf 'dist.sh: not found: %s\n' "${missing[@]}" >&2
    exit 1
fi
! $check_tools_only || exit 0
if $in_checkout && [[ -n $given_source_archive ]]; then
    fail "in a git checkout the source archive is made from HEAD, not given"
fi
if [[ -n $given_source_archive && ! -f $given_source_archive ]]; then
    fail "$given_source_archive: no such file"
fi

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
programs=()
sources=()
for preset in "${presets[@]}"; do
    packed=("build-$preset"/*.{tar.gz,zip,deb})
    ((${#packed[@]} == 1)) || fail "build-$preset holds ${#packed[@]} release files, not one"
    cp "${packed[0]}" "$staging/"
    programs+=("$(basename "${packed[0]}")=build-$preset/third-party/components.json")
    sources+=("build-$preset/third-party/sources.txt")
done

config=build-release/CPackConfig.cmake
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$config")
epoch=$(sed -n 's/^set(CPACK_CIRCULO_SOURCE_DATE_EPOCH "\(.*\)")$/\1/p' "$config")
[[ -n $version && -n $epoch ]] || fail "$config names no version or no time"

bash scripts/third-party-sources.sh "$staging/circulo-$version-third-party-sources.tar" \
    "$epoch" "$cache" "${sources[@]}"

if $in_checkout; then
    changes=$(git -c "safe.directory=$checkout" status --porcelain --untracked-files=no)
    if [[ -n $changes ]]; then
        echo "dist.sh: the checkout has uncommitted changes; the source archive is of HEAD" >&2
    fi
    bash scripts/source-archive.sh "$version" "$staging/circulo-$version.tar.gz"
elif [[ -n $given_source_archive ]]; then
    [[ $(basename "$given_source_archive") == "circulo-$version.tar.gz" ]] ||
        fail "$given_source_archive is not named for version $version"
    cp "$given_source_archive" "$staging/"
else
    echo "dist.sh: not a git checkout and no --source-archive, so no source archive"
fi

(
    IFS=';'
    SOURCE_DATE_EPOCH=$epoch cmake -DDIR="$staging" -DOUTPUT="circulo-$version.cdx.json" \
        -DVERSION="$version" -DPROGRAMS="${programs[*]}" -P cmake/WriteBillOfMaterials.cmake
)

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
