#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Builds and tests circulo's source as a learner's machine would, where no
# GoogleTest is installed and no network is reached: in a user and mount
# namespace of the case's own, GoogleTest's installed headers, its CMake
# package and Debian's sources of it are hidden, and in a network namespace
# of its own nothing is reachable. Each case is one way the build takes, or
# cannot take, GoogleTest:
#   from_copy          CIRCULO_GOOGLETEST_URL names TARBALL: the build
#                      takes GoogleTest from it, and every test passes;
#   other_bytes        it names a tarball of GoogleTest's files with other
#                      bytes: configuring names both hashes and unpacks
#                      nothing of it, the program builds and runs, and the
#                      test run fails, naming the pinned hash;
#   none               it is left as it is, a download that cannot reach
#                      its server: the program builds and prints its nine
#                      lines, the test run fails with one test naming
#                      GoogleTest, and the program's own tests pass;
#   windows_from_copy  as from_copy, in the MinGW-w64 cross build, whose
#                      tests run under wine; its output is as expected
#                      also where the expected lines end with \r\n, as a
#                      clone made on Windows may have them.
#
# Usage: googletest_test.sh CASE SOURCE TARBALL
#   SOURCE is circulo's source folder, TARBALL a copy of GoogleTest's
#   release tarball that the build pins (Debian keeps one as
#   googletest_VERSION.orig.tar.gz). It ends with status 77, skipped, where
#   the machine lets it make no such namespaces.
set -euo pipefail

readonly case_name=$1 source=$2 tarball=$3

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

if [[ ${CIRCULO_GOOGLETEST_TEST_INSIDE-} != yes ]]; then
    [[ -f $tarball ]] || fail "no tarball at $tarball"
    # A process namespace too, so that nothing the case starts (wine's
    # server, say) outlives it, however it ends.
    namespaces=(--user --map-root-user --mount --net --pid --fork --mount-proc --kill-child)
    if ! unshare "${namespaces[@]}" true 2>/dev/null; then
        echo "googletest_test.sh: SKIPPED: this machine lets no user, mount and network namespace be made" >&2
        exit 77
    fi
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    CIRCULO_GOOGLETEST_TEST_INSIDE=yes CIRCULO_GOOGLETEST_TEST_SCRATCH=$scratch \
        unshare "${namespaces[@]}" bash "$0" "$@"
    exit 0
fi

# Inside the namespaces: GoogleTest as Debian installs it, out of sight.
for hidden in /usr/include/gtest /usr/include/gmock /usr/src/googletest /usr/src/gtest /usr/lib/*/cmake/GTest \
    /usr/lib/*/cmake/GMock; do
    if [[ -d $hidden ]]; then
        mount -t tmpfs -o ro tmpfs "$hidden"
    fi
done

readonly scratch=$CIRCULO_GOOGLETEST_TEST_SCRATCH build=$CIRCULO_GOOGLETEST_TEST_SCRATCH/build
# Configures SOURCE in build/ with the options given, keeping what it says.
configure() {
    cmake -S "$source" -B "$build" "$@" >"$scratch/configured" 2>&1 ||
        fail "configuring failed:"$'\n'"$(cat "$scratch/configured")"
}
build_all() {
    cmake --build "$build" >"$scratch/built" 2>&1 || fail "the build failed:"$'\n'"$(tail -n 30 "$scratch/built")"
}
# Runs the build's tests, keeping their status and what they print.
run_tests() {
    status=0
    ctest --test-dir "$build" --output-on-failure >"$scratch/tested" 2>&1 || status=$?
}
expect_told() {
    grep -F -- "$2" "$scratch/$1" >/dev/null || fail "not told '$2':"$'\n'"$(cat "$scratch/$1")"
}
# The pinned tarball was downloaded, unpacked and built, not some GoogleTest
# installed; the record's tests ran and every test passed.
expect_built_from_copy() {
    expect_told configured "Downloading GoogleTest"
    [[ -f $build/_deps/googletest-src/googletest/include/gtest/gtest.h ]] || fail "GoogleTest was not unpacked"
    build_all
    run_tests
    ((status == 0)) || fail "the tests failed:"$'\n'"$(tail -n 40 "$scratch/tested")"
    grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: record\.[^ ]+ ' "$scratch/tested" >/dev/null ||
        fail "no record test ran:"$'\n'"$(cat "$scratch/tested")"
}
# The program builds and runs whatever became of GoogleTest, and the test
# run fails on the one test that says why the record's are missing, as
# configuring said in a line of its own.
expect_program_alone() {
    expect_told configured "The record's tests are not built: "
    expect_told configured "$1"
    build_all
    (cd "$scratch" && cmake -D EXPECTED="$source/tests/expected_output.txt" -D SYSTEM=Linux \
        -P "$source/tests/output_test.cmake" -- "$build/circulo") || fail "the program did not print its nine lines"
    run_tests
    ((status != 0)) || fail "the test run passed without the record's tests"
    grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: record\.' "$scratch/tested" | grep -v ' record\.not_built ' &&
        fail "record tests ran without GoogleTest"
    grep -E 'record\.not_built .*Failed' "$scratch/tested" >/dev/null ||
        fail "record.not_built did not fail:"$'\n'"$(cat "$scratch/tested")"
    grep -E 'program\.output .*Passed' "$scratch/tested" >/dev/null ||
        fail "program.output did not pass:"$'\n'"$(cat "$scratch/tested")"
    expect_told tested "$1"
}

url=file://$tarball
case $case_name in
from_copy)
    configure -DCIRCULO_GOOGLETEST_URL="$url"
    expect_built_from_copy
    ;;
other_bytes)
    # The same files, packed again: a sound tarball whose bytes are not the
    # release's.
    gzip -dc "$tarball" | gzip -1 -n >"$scratch/other.tar.gz"
    pinned=$(cmake -P "$source/cmake/TestFramework.cmake" | sed -n 2p)
    other=$(sha256sum "$scratch/other.tar.gz" | cut -d' ' -f1)
    configure -DCIRCULO_GOOGLETEST_URL="file://$scratch/other.tar.gz"
    if [[ -e $build/_deps/googletest-src ]] || compgen -G "$build/_deps/googletest-*.tar.gz*" >/dev/null; then
        fail "something of the refused tarball was kept: $(ls "$build/_deps")"
    fi
    expect_program_alone "has SHA-256 $other, not $pinned"
    ;;
none)
    configure
    expect_program_alone "GoogleTest, which the record's tests need, is not installed here"
    ;;
windows_from_copy)
    configure -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchains/x86_64-w64-mingw32.cmake" -DCIRCULO_GOOGLETEST_URL="$url"
    expect_built_from_copy
    # As in a clone that git on Windows checked out with \r\n line ends.
    sed 's/$/\r/' "$source/tests/expected_output.txt" >"$scratch/expected_output.txt"
    (cd "$scratch" && cmake -D EXPECTED="$scratch/expected_output.txt" -D SYSTEM=Windows \
        -P "$source/tests/output_test.cmake" -- "$source/cmake/toolchains/wine.sh" "$build/wine" "$build/circulo.exe") ||
        fail "program.output fails with an expected output whose lines end with \\r\\n"
    "$source/cmake/toolchains/wine.sh" "$build/wine" --stop
    ;;
*)
    echo "googletest_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
