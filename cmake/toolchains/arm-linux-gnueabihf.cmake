# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# 32-bit ARM Linux as Debian's armhf has it: ARMv7, Thumb-2, hard float with
# VFPv3-D16, which clang's arm-linux-gnueabihf target gives. Built by clang
# against Debian's own armhf packages, its programs run under the emulator,
# as the ARMv7 processor, that the release's plan names. Debian's armhf
# libraries need ARMv7: the ARMv6 of the first Raspberry Pi and the Pi Zero
# cannot run them.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(circulo_target arm-linux-gnueabihf)
set(circulo_architecture armhf)
include(${CMAKE_CURRENT_LIST_DIR}/DebianMultiarch.cmake)
