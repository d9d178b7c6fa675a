# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# arm64 Linux, built by clang against Debian's own arm64 packages, its
# programs run under the emulator that the release's plan names.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(circulo_target aarch64-linux-gnu)
set(circulo_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianMultiarch.cmake)
