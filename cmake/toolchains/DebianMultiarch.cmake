# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What the toolchain files of the ARM Linux targets share: clang builds for
# the target against Debian's own packages of its architecture
# (libc6-dev:ARCH and libstdc++-N-dev:ARCH, installed beside the build
# machine's after `dpkg --add-architecture ARCH`), and that architecture's
# binutils (binutils-TRIPLET) link. Those are the C and C++ libraries of the
# release itself, with its fixes, whose sources Debian's archive still
# serves. Programs run under qemu-user, which finds the target's loader and
# libraries where multiarch puts them.
#
# Takes circulo_target, the target's multiarch triplet (aarch64-linux-gnu),
# and circulo_architecture, Debian's name for it (arm64), whose emulator and
# processor the release's plan, packaging/release.toml, gives.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${circulo_target})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${circulo_target})

foreach(tool IN ITEMS strip nm)
    string(TOUPPER ${tool} variable)
    find_program(CMAKE_${variable} ${circulo_target}-${tool})
    if(NOT CMAKE_${variable})
        message(FATAL_ERROR "${circulo_target}-${tool} was not found: it comes with Debian's "
                            "package binutils-${circulo_target}")
    endif()
endforeach()

# Debian's cross toolchain (g++-TRIPLET) brings a copy of its own of the
# target's C and C++ libraries, under /usr/TRIPLET and /usr/lib/gcc-cross:
# an older glibc, frozen as that toolchain was built, that nothing in the
# release accounts for. clang searches it for what the
# multiarch folders lack, so a library found only there counts as missing.
foreach(file IN ITEMS libc.a libstdc++.a)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} --target=${circulo_target} -print-file-name=${file}
        OUTPUT_VARIABLE circulo_found
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${circulo_found}")
        file(REAL_PATH "${circulo_found}" circulo_found)
    endif()
    if(NOT IS_ABSOLUTE "${circulo_found}" OR circulo_found MATCHES
                                              "^/usr/(${circulo_target}|lib/gcc-cross)/")
        message(FATAL_ERROR "${circulo_architecture}'s ${file} was not found: it comes with "
                            "Debian's packages libc6-dev:${circulo_architecture} and "
                            "libstdc++-N-dev:${circulo_architecture} (N being the version of "
                            "g++), after `dpkg --add-architecture ${circulo_architecture}` and "
                            "`apt-get update`; a copy under /usr/${circulo_target} or /usr/lib/gcc-cross, from "
                            "Debian's cross toolchain, does not count")
    endif()
    if(file STREQUAL "libstdc++.a")
        cmake_path(GET circulo_found PARENT_PATH circulo_gcc_dir)
        cmake_path(GET circulo_gcc_dir FILENAME circulo_gcc_version)
    endif()
endforeach()

# Headers are another matter: where the cross toolchain is installed, clang
# takes the C++ library's headers from its copy, and searches its glibc
# headers before the multiarch ones; clang 14 has no option that leaves that
# copy out alone. So clang's search of the system's headers is turned off
# (-nostdlibinc keeps clang's own) and made again in clang's order, of the
# target's packages' folders only: the C++ library's, of the GCC whose
# libstdc++.a was found (-cxx-isystem: C++ only, ahead of clang's own), then
# clang's own, then glibc's (-idirafter: after clang's own). The build
# machine's /usr/local/include, which clang would search too, is no target
# package's. These options go with the compiler itself, so that flags given
# when configuring (the third-party notices' relink command gives some)
# cannot drop them; links get them too, where they do nothing, and clang is
# told not to warn of that.
set(circulo_header_search
    --start-no-unused-arguments
    -nostdlibinc
    -cxx-isystem /usr/include/c++/${circulo_gcc_version}
    -cxx-isystem /usr/include/${circulo_target}/c++/${circulo_gcc_version}
    -cxx-isystem /usr/include/c++/${circulo_gcc_version}/backward
    -idirafter /usr/include/${circulo_target}
    -idirafter /usr/include
    --end-no-unused-arguments)
set(CMAKE_C_COMPILER clang ${circulo_header_search})
set(CMAKE_CXX_COMPILER clang++ ${circulo_header_search})

# The plan's one reader, the release program, names the emulator. This file
# is read again for each of CMake's test builds, in a project of their own:
# the paths here are this file's, never the project's.
find_program(CIRCULO_PYTHON3 python3)
if(NOT CIRCULO_PYTHON3)
    message(FATAL_ERROR "python3, which reads the release's plan for ${circulo_architecture}'s emulator, "
                        "was not found: it comes with Debian's package python3")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CIRCULO_COMMAND=cmake ${CIRCULO_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/../../release
            plan --tree ${CMAKE_CURRENT_LIST_DIR}/../.. emulator ${circulo_architecture}
    OUTPUT_VARIABLE circulo_runner
    ERROR_VARIABLE circulo_error
    RESULT_VARIABLE circulo_status
    ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT circulo_status EQUAL 0)
    message(FATAL_ERROR "The release's plan names no emulator for ${circulo_architecture}: ${circulo_error}")
endif()
# Two lines: the emulator, then the processor it is told to be, if any.
string(REPLACE "\n" ";" circulo_runner "${circulo_runner}")
list(GET circulo_runner 0 circulo_qemu)
list(GET circulo_runner 1 circulo_cpu)
find_program(CIRCULO_QEMU ${circulo_qemu})
if(NOT CIRCULO_QEMU)
    message(FATAL_ERROR "${circulo_qemu}, which runs this build's tests, was not found: "
                        "it comes with Debian's package qemu-user")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CIRCULO_QEMU})
if(circulo_cpu)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${circulo_cpu})
endif()

# Multiarch keeps the target's headers and libraries in the build machine's own
# root, under names of their own: libraries and packages are found there,
# tools are the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${circulo_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
