# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# How circulo is linked when CIRCULO_STATIC asks for a static program: one
# that needs no loader and no library on the machine it runs on, and starts
# without the work of loading one. The link is chosen from what the
# toolchain's C++ runtime does as such a program starts.
#
# libgcc registers a static program's unwind tables as it starts. Where its
# registry is a search tree (`registered_frames` in libgcc_eh.a, as GCC 13
# and later have it), registering walks every entry of those tables, which
# costs a static program several times the rest of its run. A static PIE
# registers nothing, as it finds its tables through its program header: there
# circulo is linked as one, with its relative relocations packed, so that
# fewer are applied as it starts, and unused sections dropped. Elsewhere a
# plain static link, which has no relocation to apply, starts the quickest.
# Either way the program has no interpreter and no needed library.
#
# Sets CIRCULO_STATIC_LINK to the link chosen: static or static-pie.

include(CheckLinkerFlag)

set(CIRCULO_STATIC_LINK static)
if(NOT WIN32)
    set(circulo_target_option "")
    if(CMAKE_CXX_COMPILER_TARGET)
        set(circulo_target_option "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
    endif()
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} ${circulo_target_option} -print-file-name=libgcc_eh.a
        OUTPUT_VARIABLE circulo_libgcc_eh
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(circulo_libgcc_symbols "")
    if(EXISTS "${circulo_libgcc_eh}")
        execute_process(
            COMMAND ${CMAKE_NM} "${circulo_libgcc_eh}"
            OUTPUT_VARIABLE circulo_libgcc_symbols
            ERROR_QUIET)
    endif()
    if(circulo_libgcc_symbols MATCHES "[ \t]registered_frames\n")
        set(CIRCULO_STATIC_LINK static-pie)
    endif()
endif()

if(CIRCULO_STATIC_LINK STREQUAL "static-pie")
    set_target_properties(circulo PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(circulo PRIVATE -static-pie -Wl,--gc-sections)
    check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" CIRCULO_LINKER_PACKS_RELOCATIONS)
    if(CIRCULO_LINKER_PACKS_RELOCATIONS)
        target_link_options(circulo PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
else()
    target_link_options(circulo PRIVATE -static)
endif()
message(STATUS "circulo is linked ${CIRCULO_STATIC_LINK}")
