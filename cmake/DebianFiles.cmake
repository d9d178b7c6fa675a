# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# The files a Debian package needs beside the program, made from the
# project's own: its changelog from CHANGELOG.md's releases (as
# ReleaseInfo.cmake reads them), its copyright from LICENSE,
# and the man page and changelog compressed as Debian wants them. The
# program is built with the hardening flags Debian builds its own packages
# with.
#
# Sets CIRCULO_DEBIAN_DIR (the control and changelog, for cpack's packing),
# CIRCULO_DEBIAN_ARCHITECTURE, CIRCULO_DEBIAN_MAN_PAGE and CIRCULO_DEBIAN_DOCS.

set(CIRCULO_DEBIAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)

foreach(tool dpkg dpkg-architecture dpkg-buildflags dpkg-shlibdeps dpkg-gencontrol dpkg-deb)
    circulo_require_tool(${tool} dpkg-dev)
endforeach()
circulo_require_tool(gzip gzip)

# The package is labelled with the architecture its program is built for. A
# compiler told its target apart (clang's --target) answers -dumpmachine
# with the machine it runs on, not the one it builds for.
if(CMAKE_CXX_COMPILER_TARGET)
    set(circulo_target ${CMAKE_CXX_COMPILER_TARGET})
else()
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
        OUTPUT_VARIABLE circulo_target
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(
    COMMAND dpkg-architecture --host-type ${circulo_target} --query DEB_HOST_ARCH
    OUTPUT_VARIABLE CIRCULO_DEBIAN_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT CIRCULO_DEBIAN_ARCHITECTURE)
    message(FATAL_ERROR "This build's compiler makes programs for ${circulo_target}, "
                        "which is no Debian architecture: no Debian package can hold them")
endif()
# dpkg-shlibdeps works out the dependencies of another architecture's
# program from that architecture's libraries, which multiarch installs.
execute_process(
    COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE circulo_build_architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT CIRCULO_DEBIAN_ARCHITECTURE STREQUAL circulo_build_architecture)
    execute_process(
        COMMAND dpkg-query --show --showformat=\${db:Status-Status} libstdc++6:${CIRCULO_DEBIAN_ARCHITECTURE}
        OUTPUT_VARIABLE circulo_installed
        ERROR_QUIET)
    if(NOT circulo_installed STREQUAL "installed")
        message(FATAL_ERROR "A Debian package for ${CIRCULO_DEBIAN_ARCHITECTURE} needs that "
                            "architecture's libraries, from which its dependencies are worked "
                            "out: install libstdc++6:${CIRCULO_DEBIAN_ARCHITECTURE}")
    endif()
endif()

# What Debian's own packages are built with: stack protector, fortified
# functions, control-flow protection, a read-only relocation table bound at
# start-up, and a position-independent program. Asked for in the source
# folder, whose path the flags map to '.'.
foreach(flags CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                DEB_HOST_ARCH=${CIRCULO_DEBIAN_ARCHITECTURE} dpkg-buildflags --get ${flags}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE circulo_${flags}
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(circulo_${flags} UNIX_COMMAND "${circulo_${flags}}")
endforeach()
target_compile_options(circulo PRIVATE ${circulo_CPPFLAGS} ${circulo_CXXFLAGS})
target_link_options(circulo PRIVATE ${circulo_LDFLAGS})

# Each release that ReleaseInfo.cmake read from CHANGELOG.md, its "- "
# items and their indented continuations, as one entry of Debian's changelog.
set(circulo_debian_changelog "")
foreach(version IN LISTS CIRCULO_RELEASES)
    # Debian dates an entry as RFC 5322 does; date writes that form in
    # English whatever the locale.
    execute_process(
        COMMAND date --utc --rfc-email --date=${CIRCULO_RELEASE_${version}_DATE}
        OUTPUT_VARIABLE day
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "(^|\n)  ([^ ])" "\\1    \\2" items "${CIRCULO_RELEASE_${version}_NOTES}")
    string(REGEX REPLACE "(^|\n)- " "\\1  * " items "${items}")
    if(circulo_debian_changelog)
        string(APPEND circulo_debian_changelog "\n")
    endif()
    string(APPEND circulo_debian_changelog "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n"
           "${items}\n -- ${CIRCULO_MAINTAINER}  ${day}\n")
endforeach()
file(WRITE ${CIRCULO_DEBIAN_DIR}/changelog "${circulo_debian_changelog}")

# DEP-5's copyright: LICENSE's notice and its text, each line indented and
# each blank line a lone dot.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE circulo_license)
if(NOT circulo_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence")
endif()
set(CIRCULO_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" CIRCULO_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " CIRCULO_LICENSE_TEXT " ${CIRCULO_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${CIRCULO_DEBIAN_DIR}/copyright
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/control.in ${CIRCULO_DEBIAN_DIR}/control
               @ONLY)

# Compressed without a name or time in the header, as Debian wants.
set(circulo_compressed ${CMAKE_CURRENT_BINARY_DIR}/circulo.1.gz ${CIRCULO_DEBIAN_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${circulo_compressed}
    COMMAND gzip --best --no-name --keep --force ${CMAKE_CURRENT_BINARY_DIR}/circulo.1
            ${CIRCULO_DEBIAN_DIR}/changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/circulo.1 ${CIRCULO_DEBIAN_DIR}/changelog
    VERBATIM)
add_custom_target(circulo_debian_files ALL DEPENDS ${circulo_compressed})

set(CIRCULO_DEBIAN_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/circulo.1.gz)
set(CIRCULO_DEBIAN_DOCS ${CIRCULO_DEBIAN_DIR}/changelog.gz ${CIRCULO_DEBIAN_DIR}/copyright)
