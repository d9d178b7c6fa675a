# The files a Debian package needs beside the program, made from the
# project's own: its changelog from CHANGELOG.md, its copyright from LICENSE,
# and the man page and changelog compressed as Debian wants them.
#
# Sets CIRCULO_DEBIAN_DIR (the control and changelog, for cpack's packing),
# CIRCULO_DEBIAN_ARCHITECTURE, CIRCULO_DEBIAN_MAN_PAGE and CIRCULO_DEBIAN_DOCS.

set(CIRCULO_DEBIAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)

execute_process(
    COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE CIRCULO_DEBIAN_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Each release in CHANGELOG.md, "## VERSION - DATE" and its "- " items, as
# one entry of Debian's changelog.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md circulo_changelog_lines)
set(circulo_debian_changelog "")
set(circulo_entry_trailer "")
foreach(line IN LISTS circulo_changelog_lines)
    if(line MATCHES "^## ([^ ]+) - (.+)$")
        set(version "${CMAKE_MATCH_1}")
        # Debian dates an entry as RFC 5322 does; date writes that form in
        # English whatever the locale.
        execute_process(
            COMMAND date --utc --rfc-email --date=${CMAKE_MATCH_2}
            OUTPUT_VARIABLE day
            OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        string(APPEND circulo_debian_changelog "${circulo_entry_trailer}"
               "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
        set(circulo_entry_trailer "\n -- ${CIRCULO_MAINTAINER}  ${day}\n\n")
    elseif(circulo_entry_trailer AND line MATCHES "^- (.*)$")
        string(APPEND circulo_debian_changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(circulo_entry_trailer AND line MATCHES "^  (.*)$")
        string(APPEND circulo_debian_changelog "    ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
string(REGEX REPLACE "\n\n$" "\n" circulo_entry_trailer "${circulo_entry_trailer}")
file(WRITE ${CIRCULO_DEBIAN_DIR}/changelog "${circulo_debian_changelog}${circulo_entry_trailer}")

# DEP-5's copyright: LICENSE's notice and its text, each line indented and
# each blank line a lone dot.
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
