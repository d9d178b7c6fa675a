# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What a release holds, where it installs, and how cpack packs it.
#
# CIRCULO_TARGET names the target of the release's plan,
# packaging/release.toml, whose release file cpack makes; the release
# presets set it to their own names, and CIRCULO_RELEASE, which it needs.
# Without it (the default) no build makes a release file, and
# `cmake --install` still lays out the tarball's files.
# CIRCULO_PACKAGE is the target's kind:
#   tarball  the static program, its man page and documents under one top
#            folder, as a .tar.gz for Linux;
#   zip      the same, the page as HTML, its files side by side, as a .zip
#            for Windows;
#   deb      a Debian package of the program installed under /usr;
#   none     (no CIRCULO_TARGET) no release file.
# cpack stages the install tree; cmake/PackRelease.cmake packs it so that the
# same sources give the same bytes.
#
# The plan's one reader, the release program, tells a target's facts: a
# build without a target needs no Python, a release build needs it anyway.

set(CIRCULO_TARGET "" CACHE STRING "The target of packaging/release.toml whose release file cpack makes")
set(CIRCULO_PACKAGE none)
if(CIRCULO_TARGET AND NOT CIRCULO_RELEASE)
    message(FATAL_ERROR "CIRCULO_TARGET asks for a release file, which only the release's build makes: "
                        "configure with -DCIRCULO_RELEASE=ON too, as the release presets do")
elseif(CIRCULO_TARGET)
    find_package(Python3 3.11 COMPONENTS Interpreter)
    if(NOT Python3_Interpreter_FOUND)
        message(FATAL_ERROR "Python 3.11 or later, which reads the release's plan for CIRCULO_TARGET, was not "
                            "found: it comes with Debian's package python3")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/release.toml)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env CIRCULO_COMMAND=cmake ${Python3_EXECUTABLE} -B
                ${PROJECT_SOURCE_DIR}/release plan --tree ${PROJECT_SOURCE_DIR} target ${CIRCULO_TARGET} file kind arch
        OUTPUT_VARIABLE circulo_facts
        ERROR_VARIABLE circulo_error
        RESULT_VARIABLE circulo_status
        ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT circulo_status EQUAL 0)
        message(FATAL_ERROR "CIRCULO_TARGET is '${CIRCULO_TARGET}', whose facts the release's plan does not give: "
                            "${circulo_error}")
    endif()
    # A line each; an empty line is a fact the target does not have.
    string(REPLACE "\n" ";" circulo_facts "${circulo_facts}")
    list(GET circulo_facts 0 CIRCULO_RELEASE_FILE)
    list(GET circulo_facts 1 CIRCULO_PACKAGE)
    list(GET circulo_facts 2 circulo_target_architecture)
    string(REPLACE VERSION ${PROJECT_VERSION} CIRCULO_RELEASE_FILE ${CIRCULO_RELEASE_FILE})
    if((CIRCULO_PACKAGE STREQUAL "zip") AND NOT WIN32 OR (CIRCULO_PACKAGE STREQUAL "tarball") AND WIN32)
        message(FATAL_ERROR "${CIRCULO_TARGET}'s ${CIRCULO_PACKAGE} is not what a build for ${CMAKE_SYSTEM_NAME} packs")
    endif()
endif()
if(CIRCULO_PACKAGE STREQUAL "deb" AND CIRCULO_STATIC)
    message(FATAL_ERROR "A Debian package holds the program linked dynamically, as Debian wants: "
                        "configure without -DCIRCULO_STATIC=ON, as the release-deb presets do")
endif()
if(CIRCULO_PACKAGE MATCHES "^(tarball|zip)$" AND NOT (CIRCULO_STATIC AND CMAKE_BUILD_TYPE STREQUAL "Release"))
    message(FATAL_ERROR "A ${CIRCULO_PACKAGE} holds the Release build's static program: configure with "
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

# The page carries the version held by project() and the day it was
# released; the program's own build, which reads no CHANGELOG.md, dates it
# the day it is built (or SOURCE_DATE_EPOCH's).
if(CIRCULO_RELEASE)
    include(${CMAKE_CURRENT_LIST_DIR}/ReleaseInfo.cmake)
    set(CIRCULO_MAINTAINER "the circulo authors <${CIRCULO_CONTACT}>")
else()
    string(TIMESTAMP CIRCULO_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
configure_file(man/circulo.1.in circulo.1 @ONLY)

if(CIRCULO_PACKAGE STREQUAL "deb")
    include(${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
    set(circulo_program_dir ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CIRCULO_DEBIAN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md ${CIRCULO_DEBIAN_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    if(NOT CIRCULO_DEBIAN_ARCHITECTURE STREQUAL circulo_target_architecture)
        message(FATAL_ERROR "${CIRCULO_TARGET} is ${circulo_target_architecture}'s in packaging/release.toml, "
                            "but this build's compiler builds for ${CIRCULO_DEBIAN_ARCHITECTURE}")
    endif()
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

if(CIRCULO_PACKAGE MATCHES "^(tarball|zip)$")
    # The static program travels with the notices of all it holds. The
    # package's program holds only start files, and takes its libraries
    # from packages that carry their own copyright files, as Debian's
    # programs do.
    install(FILES ${CIRCULO_THIRD_PARTY_NOTICES} DESTINATION ${circulo_notices_dir})
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
    if(CPACK_CIRCULO_FORMAT STREQUAL "zip")
        circulo_require_tool(zip zip)
        # Windows has no man: the zip carries the page as HTML, which a
        # double-click opens in a browser. mandoc's page is whole without
        # options, its few styles inside it (-O style would link a
        # stylesheet that the zip does not hold, -O fragment leave out its
        # head), and holds nothing of when or where it was made.
        circulo_require_tool(mandoc mandoc)
        add_custom_command(
            OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/circulo.html
            COMMAND ${CIRCULO_TOOL_mandoc} -T html ${CMAKE_CURRENT_BINARY_DIR}/circulo.1 >
                    ${CMAKE_CURRENT_BINARY_DIR}/circulo.html
            DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/circulo.1
            VERBATIM)
        add_custom_target(circulo_manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/circulo.html)
        install(FILES ${CMAKE_CURRENT_BINARY_DIR}/circulo.html DESTINATION .)
    else()
        circulo_require_tool(tar tar)
        circulo_require_tool(gzip gzip)
    endif()
endif()
if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "No strip was found for this build's programs: it comes with binutils")
endif()

string(REGEX REPLACE "\\.(tar\\.gz|zip|deb)$" "" CPACK_PACKAGE_FILE_NAME ${CIRCULO_RELEASE_FILE})
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PackRelease.cmake)
set(CPACK_CIRCULO_PROGRAM "${circulo_program_dir}/circulo${CMAKE_EXECUTABLE_SUFFIX}")
set(CPACK_CIRCULO_STRIP ${CMAKE_STRIP})
set(CPACK_CIRCULO_SOURCE_DATE_EPOCH ${CIRCULO_SOURCE_DATE_EPOCH})

# circulo's source is released from its repository, whole and as committed;
# cpack's source packing would pack whatever lies in the tree, build folders
# included, so its configuration is left where no one looks for it.
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CMakeFiles/CPackSourceConfig.cmake")
include(CPack)
