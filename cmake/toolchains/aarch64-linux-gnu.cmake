# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# arm64 Linux, built by clang for that target against Debian's own arm64
# packages (libc6-dev:arm64 and libstdc++-N-dev:arm64, installed beside the
# build machine's after `dpkg --add-architecture arm64`), and linked by the
# arm64 binutils (binutils-aarch64-linux-gnu). Those are the C and C++
# libraries of the release itself, with its fixes, whose sources Debian's
# archive still serves. Programs run under qemu-user, which finds the arm64
# loader and libraries where multiarch puts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(circulo_target aarch64-linux-gnu)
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

# clang prefers a cross toolchain's own copies of the libraries, under
# /usr/aarch64-linux-gnu, to the arm64 packages: they are an older glibc
# that nothing in the release accounts for.
if(EXISTS /usr/${circulo_target}/include)
    message(FATAL_ERROR "/usr/${circulo_target}/include is there (Debian's package "
                        "libc6-dev-arm64-cross, which g++-aarch64-linux-gnu brings): clang "
                        "would build against it rather than libc6-dev:arm64; remove it")
endif()
foreach(file IN ITEMS libc.a libstdc++.a)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} --target=${circulo_target} -print-file-name=${file}
        OUTPUT_VARIABLE circulo_found
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${circulo_found}")
        message(FATAL_ERROR "arm64's ${file} was not found: it comes with Debian's packages "
                            "libc6-dev:arm64 and libstdc++-N-dev:arm64 (N being the version of "
                            "g++), after `dpkg --add-architecture arm64` and `apt-get update`")
    endif()
endforeach()

find_program(CIRCULO_QEMU_AARCH64 qemu-aarch64)
if(NOT CIRCULO_QEMU_AARCH64)
    message(FATAL_ERROR "qemu-aarch64, which runs this build's tests, was not found: it comes "
                        "with Debian's package qemu-user")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CIRCULO_QEMU_AARCH64})

# Multiarch keeps the arm64 headers and libraries in the build machine's own
# root, under names of their own: libraries and packages are found there,
# tools are the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${circulo_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
