# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# arm64 Linux, built with Debian's cross compiler (g++-aarch64-linux-gnu);
# its programs run under qemu-user, which finds the target's shared libraries
# where that compiler keeps them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(CIRCULO_QEMU_AARCH64 qemu-aarch64)
if(NOT CIRCULO_QEMU_AARCH64)
    message(FATAL_ERROR "qemu-aarch64, which runs this build's tests, was not found: it comes "
                        "with Debian's package qemu-user")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CIRCULO_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)

# Headers, libraries and packages come from the target's root only; tools
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
