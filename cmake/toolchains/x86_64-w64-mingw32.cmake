# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# x86-64 Windows, built with Debian's MinGW-w64 cross compiler
# (g++-mingw-w64-x86-64-posix); its programs run under wine, through
# wine.sh beside this file, with wine's prefix in the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
find_program(CIRCULO_WINE wine)
if(NOT CIRCULO_WINE)
    message(FATAL_ERROR "wine, which runs this build's tests, was not found: it comes with "
                        "Debian's packages wine and wine64")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR}/wine)
# Ends what the emulator leaves running once the tests are done.
set(CIRCULO_EMULATOR_STOP ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)

# MinGW's C++ runtime and threads library are DLLs that neither Windows nor
# wine has: every program of this build links them in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Headers, libraries and packages come from the target's root only; tools
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
