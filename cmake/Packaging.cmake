# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What a release holds, where it installs, and how cpack packs it.
#
# CIRCULO_PACKAGE chooses the release file that cpack makes, and is set by
# the release presets alone:
#   none     no release file (the default): `cmake --install` still lays out
#            the archive's files;
#   archive  the static program, its man page and documents under one top
#            folder, as a .tar.gz for Linux or a .zip for Windows;
#   deb      a Debian package of the program installed under /usr.
# cpack stages the install tree; cmake/PackRelease.cmake packs it so that the
# same sources give the same bytes.

set(CIRCULO_PACKAGE none CACHE STRING "The release file cpack makes: none, archive or deb")
set_property(CACHE CIRCULO_PACKAGE PROPERTY STRINGS none archive deb)
if(NOT CIRCULO_PACKAGE MATCHES "^(none|archive|deb)$")
    message(FATAL_ERROR "CIRCULO_PACKAGE is '${CIRCULO_PACKAGE}': it must be none, archive or deb")
endif()
if(CIRCULO_PACKAGE STREQUAL "deb" AND CIRCULO_STATIC)
    message(FATAL_ERROR "A Debian package holds the program linked dynamically, as Debian wants: "
                        "configure without -DCIRCULO_STATIC=ON, as the release-deb presets do")
endif()
if(CIRCULO_PACKAGE STREQUAL "archive" AND NOT (CIRCULO_STATIC AND CMAKE_BUILD_TYPE STREQUAL "Release"))
    message(FATAL_ERROR "An archive holds the Release build's static program: configure with "
                        "-DCMAKE_BUILD_TYPE=Release -DCIRCULO_STATIC=ON, as the release presets do")
endif()

# Finds a tool that making the release file needs, or names the Debian
# package that has it.
function(circulo_require_tool tool package)
    find_program(CIRCULO_TOOL_${tool} ${tool})
    if(NOT CIRCULO_TOOL_${tool})
        message(FATAL_ERROR "${tool} was not found: it comes with Debian's package ${package}")
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseInfo.cmake)

# Where problems are reported, set here alone: the package's Maintainer
# field and the man page take it from here, and docs.current holds the
# README to it. It is a placeholder, which reaches no one, until the project
# has an address of its own; until then the README and the man page say so,
# and send readers to the project's repository.
set(CIRCULO_CONTACT circulo@example.org)
set(CIRCULO_MAINTAINER "the circulo authors <${CIRCULO_CONTACT}>")

# The page carries the version held by project() and the day it was released.
configure_file(man/circulo.1.in circulo.1 @ONLY)

if(CIRCULO_PACKAGE STREQUAL "deb")
    include(${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
    set(circulo_program_dir ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CIRCULO_DEBIAN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md ${CIRCULO_DEBIAN_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}_${PROJECT_VERSION}_${CIRCULO_DEBIAN_ARCHITECTURE}")
    set(CPACK_CIRCULO_DEBIAN_DIR ${CIRCULO_DEBIAN_DIR})
    set(CPACK_CIRCULO_DEBIAN_ARCHITECTURE ${CIRCULO_DEBIAN_ARCHITECTURE})
    set(CPACK_CIRCULO_FORMAT deb)
elseif(WIN32)
    # Windows has no man, and nothing to spread across folders: all its
    # files sit side by side.
    set(circulo_program_dir .)
    install(FILES README.md CHANGELOG.md LICENSE DESTINATION .)
    set(circulo_notices_dir .)
    set(CPACK_CIRCULO_FORMAT zip)
else()
    set(circulo_program_dir ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/circulo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
    set(circulo_notices_dir ${CMAKE_INSTALL_DOCDIR})
    set(CPACK_CIRCULO_FORMAT tar.gz)
endif()

install(TARGETS circulo RUNTIME DESTINATION ${circulo_program_dir})

if(CIRCULO_PACKAGE STREQUAL "none")
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ThirdParty.cmake)

if(CIRCULO_PACKAGE STREQUAL "archive")
    # The static program travels with the notices of all it holds. The
    # package's program holds only start files, and takes its libraries
    # from packages that carry their own copyright files, as Debian's
    # programs do.
    install(FILES ${CIRCULO_THIRD_PARTY_NOTICES} DESTINATION ${circulo_notices_dir})
    # Named for the version and the machine the program runs on.
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}" circulo_platform)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${circulo_platform}")
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
    if(CPACK_CIRCULO_FORMAT STREQUAL "zip")
        circulo_require_tool(zip zip)
    else()
        circulo_require_tool(tar tar)
        circulo_require_tool(gzip gzip)
    endif()
endif()
if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "No strip was found for this build's programs: it comes with binutils")
endif()

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PackRelease.cmake)
set(CPACK_CIRCULO_PROGRAM "${circulo_program_dir}/circulo${CMAKE_EXECUTABLE_SUFFIX}")
set(CPACK_CIRCULO_STRIP ${CMAKE_STRIP})
set(CPACK_CIRCULO_SOURCE_DATE_EPOCH ${CIRCULO_SOURCE_DATE_EPOCH})

# What the release scripts need of this build, in one small file of its own:
# the version, the files' time, the release file cpack makes, and what the
# bill of materials and the third-party sources are made from.
file(
    WRITE "${CMAKE_BINARY_DIR}/release.txt"
    "version=${PROJECT_VERSION}\n"
    "epoch=${CIRCULO_SOURCE_DATE_EPOCH}\n"
    "file=${CPACK_PACKAGE_FILE_NAME}.${CPACK_CIRCULO_FORMAT}\n"
    "components=${CIRCULO_THIRD_PARTY_DIR}/components.json\n"
    "sources=${CIRCULO_THIRD_PARTY_DIR}/sources.txt\n")
# circulo's source is released from its repository, whole and as committed;
# cpack's source packing would pack whatever lies in the tree, build folders
# included, so its configuration is left where no one looks for it.
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CMakeFiles/CPackSourceConfig.cmake")
include(CPack)
