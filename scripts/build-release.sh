#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Builds every release file from this source tree into a new folder: each
# program's release file by its preset's workflow (configure, build, every
# test, pack), each in a build folder of its own; the third-party sources
# that the programs' licences ask to go with them; the record of the build,
# circulo-VERSION.buildinfo, which names every package installed here at its
# version; the bill of materials; and SHA256SUMS.
#
# scripts/dist.sh runs this in the release root, a fresh Debian 12 root that
# holds the packages of packaging/release-packages and nothing else. Run
# alone, it builds with whatever this machine has, and its .buildinfo says so.
#
# Usage: scripts/build-release.sh SOURCE_ARCHIVE OUT FETCHED
#   SOURCE_ARCHIVE is this tree's own source archive, circulo-VERSION.tar.gz,
#   released with the rest; OUT, which must not exist yet, receives the files;
#   FETCHED holds the third-party sources' packages, fetched beforehand, as
#   the build may reach no network.
set -euo pipefail

fail() {
    echo "build-release.sh: $*" >&2
    exit 1
}

(($# == 3)) || fail "usage: scripts/build-release.sh SOURCE_ARCHIVE OUT FETCHED"
source_archive=$(realpath "$1")
out=$(realpath -m "$2")
fetched=$(realpath "$3")
readonly source_archive out fetched
[[ -f $source_archive ]] || fail "$1: no such file"
[[ ! -e $out ]] || fail "$2 is there already"
cd "$(dirname "$0")/.."

# Each preset's workflow makes one release file.
readonly presets=(release release-deb release-deb-arm64 release-deb-armhf release-aarch64 release-armv7 release-windows)

CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL

for preset in "${presets[@]}"; do
    echo "== $preset"
    rm -rf "build-$preset"
    cmake --workflow --preset "$preset"
done

# The value of KEY in the release.txt that a build's configure step wrote.
release_info() {
    sed -n "s/^$2=//p" "build-$1/release.txt"
}

version=$(release_info release version)
epoch=$(release_info release epoch)
[[ -n $version && -n $epoch ]] || fail "build-release/release.txt names no version or no time"
[[ $(basename "$source_archive") == "circulo-$version.tar.gz" ]] ||
    fail "$source_archive is not named for version $version"

mkdir -p "$out"
programs=()
sources=()
for preset in "${presets[@]}"; do
    file=$(release_info "$preset" file)
    [[ -f build-$preset/$file ]] || fail "build-$preset made no $file"
    install -m 0644 "build-$preset/$file" "$out/"
    programs+=("$file=$(release_info "$preset" components)")
    sources+=("$(release_info "$preset" sources)")
done
install -m 0644 "$source_archive" "$out/"

bash scripts/third-party-sources.sh "$out/circulo-$version-third-party-sources.tar" "$epoch" "$fetched" "${sources[@]}"

# The record of the build, in Debian's .buildinfo format: every file made so
# far with its size and checksums, and every package installed here at its
# version (another architecture's with its name). It holds nothing of the
# run itself, no date, path, kernel, host or user, which the build does not
# depend on, so that every run makes it the same.
write_buildinfo() {
    local file algorithm native debs=()
    native=$(dpkg --print-architecture)
    shopt -s nullglob
    for file in "$out"/*.deb; do
        debs+=("$(dpkg-deb --field "$file" Architecture)")
    done
    shopt -u nullglob
    echo "Format: 1.0"
    echo "Source: circulo"
    echo "Binary: circulo"
    echo "Architecture: source $(printf '%s\n' "${debs[@]}" | sort -u | paste -sd ' ')"
    echo "Version: $version"
    for algorithm in md5 sha1 sha256; do
        echo "Checksums-${algorithm^}:"
        (cd "$out" && for file in *; do
            printf ' %s %s %s\n' "$("${algorithm}sum" <"$file" | cut -d' ' -f1)" "$(stat -c %s "$file")" "$file"
        done)
    done
    echo "Build-Origin: Debian"
    echo "Build-Architecture: $native"
    echo "Installed-Build-Depends:"
    # shellcheck disable=SC2016 # dpkg-query's own format, not the shell's
    dpkg-query --show --showformat='${db:Status-Abbrev} ${Package} ${Architecture} ${Version}\n' |
        awk -v native="$native" '$1 == "ii" {
            name = ($3 == native || $3 == "all") ? $2 : $2 ":" $3
            print " " name " (= " $4 ")"
        }' | sort | sed '$!s/$/,/'
    echo "Environment:"
    echo " SOURCE_DATE_EPOCH=\"$epoch\""
}
export LC_ALL=C
write_buildinfo >"$out.buildinfo"
mv "$out.buildinfo" "$out/circulo-$version.buildinfo"

(
    IFS=';'
    SOURCE_DATE_EPOCH=$epoch cmake -DDIR="$out" -DOUTPUT="circulo-$version.cdx.json" \
        -DVERSION="$version" -DPROGRAMS="${programs[*]}" -P cmake/WriteBillOfMaterials.cmake
)

(cd "$out" && released=(*) && sha256sum -- "${released[@]}" >SHA256SUMS)
chmod 0644 "$out"/*
echo "== the release files are in $out"
