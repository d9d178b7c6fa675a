# What a release holds, where it installs, and how cpack packs it.
#
# CIRCULO_PACKAGE chooses the release file that cpack makes:
#   archive  the program, its man page and documents under one top folder, as
#            a .tar.gz for Linux or a .zip for Windows; `cmake --install`
#            lays out the same files;
#   deb      a Debian package of the program installed under /usr.
# cpack stages the install tree; cmake/PackRelease.cmake packs it so that the
# same sources give the same bytes.

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseInfo.cmake)

set(CIRCULO_PACKAGE archive CACHE STRING "The release file cpack makes: archive or deb")
set_property(CACHE CIRCULO_PACKAGE PROPERTY STRINGS archive deb)
if(NOT CIRCULO_PACKAGE MATCHES "^(archive|deb)$")
    message(FATAL_ERROR "CIRCULO_PACKAGE is '${CIRCULO_PACKAGE}': it must be archive or deb")
endif()

set(CIRCULO_MAINTAINER "the circulo authors <circulo@example.org>")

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
    set(CPACK_CIRCULO_FORMAT deb)
elseif(WIN32)
    # Windows has no man, and nothing to spread across folders: all four
    # files sit side by side.
    set(circulo_program_dir .)
    install(FILES README.md CHANGELOG.md LICENSE DESTINATION .)
    set(CPACK_CIRCULO_FORMAT zip)
else()
    set(circulo_program_dir ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/circulo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
    set(CPACK_CIRCULO_FORMAT tar.gz)
endif()

install(TARGETS circulo RUNTIME DESTINATION ${circulo_program_dir})

if(CIRCULO_PACKAGE STREQUAL "archive")
    # Named for the version and the machine the program runs on.
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME}" circulo_platform)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${circulo_platform}")
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PackRelease.cmake)
set(CPACK_CIRCULO_PROGRAM "${circulo_program_dir}/circulo${CMAKE_EXECUTABLE_SUFFIX}")
set(CPACK_CIRCULO_STRIP ${CMAKE_STRIP})
set(CPACK_CIRCULO_SOURCE_DATE_EPOCH ${CIRCULO_SOURCE_DATE_EPOCH})
include(CPack)
