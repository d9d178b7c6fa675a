#!/usr/bin/env bash
# Makes a release: builds and tests every release file afresh, each in its
# preset's own build folder, then leaves them in dist/ with SHA256SUMS, and
# nothing else there.
#
# Usage: scripts/dist.sh
#   The files' times come from SOURCE_DATE_EPOCH when it is set, otherwise
#   from the last commit; the same commit gives the same bytes anywhere.
set -euo pipefail

cd "$(dirname "$0")/.."

# Each preset's workflow configures, builds, tests and packs one release file.
readonly presets=(release release-deb release-aarch64 release-windows)

CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL

rm -rf dist
for preset in "${presets[@]}"; do
    echo "== $preset"
    rm -rf "build-$preset"
    cmake --workflow --preset "$preset"
done

mkdir dist
shopt -s nullglob
for preset in "${presets[@]}"; do
    packed=("build-$preset"/*.{tar.gz,zip,deb})
    ((${#packed[@]} == 1)) || {
        echo "dist.sh: build-$preset holds ${#packed[@]} release files, not one" >&2
        exit 1
    }
    cp "${packed[0]}" dist/
done

# In the C locale the files are listed in the same order everywhere.
cd dist
export LC_ALL=C
released=(*)
sha256sum -- "${released[@]}" >SHA256SUMS
sha256sum --check --strict SHA256SUMS
