# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# GoogleTest, which the record's tests are written in, wherever the build
# runs. The first of these that the build finds serves it:
#   - an installed GoogleTest, as find_package finds it: Debian's, Ubuntu's
#     and Fedora's packages, Homebrew's (through PATH) or vcpkg's (through
#     its toolchain file);
#   - Debian's sources of it in /usr/src/googletest, which a cross build
#     compiles, as Debian builds GoogleTest for the machine it runs on alone;
#   - GoogleTest 1.12.1, the release Debian 12 ships, from its project's own
#     release tarball at CIRCULO_GOOGLETEST_URL, pinned by its SHA-256.
#     Debian keeps the same bytes as googletest_1.12.1.orig.tar.gz, so a
#     machine without the network can point the URL at a copy (file://...).
# The program itself needs none of this. Where none serves, configuring
# still succeeds and sets circulo_googletest_missing to why, in one line.
#
# Run as a script (cmake -P TestFramework.cmake), it prints the pin, a line
# each: GoogleTest's version, and its release tarball's SHA-256.

set(circulo_googletest_version 1.12.1)
set(circulo_googletest_sha256 81964fe578e9bd7c94dfdb09c8e4d6e6759e19967e397dbea48d1c10e45d0df2)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${circulo_googletest_version})
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${circulo_googletest_sha256})
    return()
endif()

set(CIRCULO_GOOGLETEST_URL
    "https://github.com/google/googletest/archive/refs/tags/release-${circulo_googletest_version}.tar.gz"
    CACHE STRING "Where GoogleTest's release tarball comes from where none is installed (file:// for a copy)")

set(circulo_googletest_missing "")
find_package(GTest QUIET)
if(GTest_FOUND)
    return()
endif()

include(FetchContent)
# Asked on Windows, where GoogleTest would otherwise link the C runtime
# statically and the tests dynamically.
set(gtest_force_shared_crt ON)
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
if(EXISTS /usr/src/googletest/CMakeLists.txt)
    FetchContent_Declare(googletest SOURCE_DIR /usr/src/googletest)
    FetchContent_MakeAvailable(googletest)
    return()
endif()

# FetchContent's own download would do, but that a failed download, or a
# tarball of other bytes, stops the configuring, and with it the program's
# build: the tarball is fetched here first, bounded in time, as a machine
# whose firewall drops the connection would otherwise wait minutes. It is
# kept only once its bytes are the pinned ones, so that a second configuring
# neither downloads again nor keeps what it refused; FetchContent checks
# them again as it unpacks them.
set(circulo_googletest_tarball "${CMAKE_BINARY_DIR}/_deps/googletest-${circulo_googletest_version}.tar.gz")
if(NOT EXISTS "${circulo_googletest_tarball}")
    message(STATUS "Downloading GoogleTest ${circulo_googletest_version} from ${CIRCULO_GOOGLETEST_URL}")
    set(circulo_download "${circulo_googletest_tarball}.part")
    file(
        DOWNLOAD "${CIRCULO_GOOGLETEST_URL}" "${circulo_download}"
        STATUS circulo_status
        TLS_VERIFY ON
        INACTIVITY_TIMEOUT 30
        TIMEOUT 120)
    list(GET circulo_status 0 circulo_code)
    list(GET circulo_status 1 circulo_reason)
    if(NOT circulo_code EQUAL 0)
        set(circulo_googletest_missing
            "GoogleTest, which the record's tests need, is not installed here, and its release tarball could not \
be downloaded from ${CIRCULO_GOOGLETEST_URL} (${circulo_reason}): install GoogleTest (Debian's and Ubuntu's package \
libgtest-dev, Fedora's gtest-devel, Homebrew's googletest), or configure with -DCIRCULO_GOOGLETEST_URL=file://PATH, \
PATH being the absolute path (on Windows, /C:/...) of a copy of googletest-release-${circulo_googletest_version}.tar.gz \
(Debian's googletest_${circulo_googletest_version}.orig.tar.gz is one)")
    else()
        file(SHA256 "${circulo_download}" circulo_found)
        if(NOT circulo_found STREQUAL circulo_googletest_sha256)
            set(circulo_googletest_missing
                "GoogleTest's tarball from ${CIRCULO_GOOGLETEST_URL} has SHA-256 ${circulo_found}, not \
${circulo_googletest_sha256}, that of GoogleTest ${circulo_googletest_version}'s release tarball: nothing of it is \
built: point CIRCULO_GOOGLETEST_URL at a true copy of it, or install GoogleTest")
        endif()
    endif()
    if(circulo_googletest_missing)
        file(REMOVE "${circulo_download}")
        return()
    endif()
    file(RENAME "${circulo_download}" "${circulo_googletest_tarball}")
endif()
FetchContent_Declare(googletest URL "${circulo_googletest_tarball}" URL_HASH SHA256=${circulo_googletest_sha256})
FetchContent_MakeAvailable(googletest)
# GoogleTest 1.12.1 makes MSVC's every warning in its own code an error
# (-WX), so that a newer compiler's new warning would stop the tests' build:
# they are left warnings, as the project's own are outside its presets.
if(MSVC)
    target_compile_options(gtest PRIVATE /WX-)
    target_compile_options(gtest_main PRIVATE /WX-)
endif()
