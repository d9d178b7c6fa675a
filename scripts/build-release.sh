#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Builds every release file from this source tree into a new folder: each
# target's file of packaging/targets by its preset's workflow (configure,
# build, every test, pack), each in a build folder of its own; the
# third-party sources that the programs' licences ask to go with them; the
# record of the build, circulo-VERSION.buildinfo, which names every package
# installed here at its version; the bill of materials; and SHA256SUMS.
#
# scripts/dist.sh runs this in the release root, a fresh Debian root that
# holds the release's packages and nothing else. Run alone, it builds with
# whatever this machine has, and its .buildinfo says so.
#
# Usage: scripts/build-release.sh SOURCE_ARCHIVE OUT FETCHED
#   SOURCE_ARCHIVE is this tree's own source archive, circulo-VERSION.tar.gz,
#   released with the rest; OUT, which must not exist yet, receives the files;
#   FETCHED holds the third-party sources' packages, fetched beforehand, as
#   the build may reach no network.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

(($# == 3)) || fail "usage: scripts/build-release.sh SOURCE_ARCHIVE OUT FETCHED"
source_archive=$(realpath "$1")
out=$(new_path "$2")
fetched=$(realpath "$3")
readonly source_archive out fetched
[[ -f $source_archive ]] || fail "$1: no such file"
cd "$circulo_top"
version=$(project_version)
[[ ${source_archive##*/} == "circulo-$version.tar.gz" ]] || fail "$source_archive is not named for version $version"

# Every file is dated by the commit the source archive was made from, the
# time git archive gave each of its members.
SOURCE_DATE_EPOCH=$(python3 -c 'import sys, tarfile; print(tarfile.open(sys.argv[1]).next().mtime)' "$source_archive")
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export SOURCE_DATE_EPOCH CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL

mkdir -p "$out"
programs=()
sources=()
while read -r preset pattern _; do
    echo "== $preset"
    rm -rf "build-$preset"
    cmake --workflow --preset "$preset"
    file=${pattern/VERSION/$version}
    [[ -f build-$preset/$file ]] || fail "build-$preset made no $file"
    install -m 0644 "build-$preset/$file" "$out/"
    programs+=(--program="$file=build-$preset/third-party/components.json")
    sources+=("build-$preset/third-party/sources.txt")
done < <(table_rows target)
install -m 0644 "$source_archive" "$out/"

bash scripts/third-party-sources.sh "$out/circulo-$version-third-party-sources.tar" "$SOURCE_DATE_EPOCH" \
    "$fetched" "${sources[@]}"
python3 release/buildinfo.py write "$out" "$version" "$SOURCE_DATE_EPOCH"
python3 release/bill_of_materials.py --dir="$out" --output="circulo-$version.cdx.json" --version="$version" \
    "${programs[@]}"

(cd "$out" && LC_ALL=C && released=(*) && sha256sum -- "${released[@]}" >SHA256SUMS)
chmod 0644 "$out"/*
echo "== the release files are in $out"
