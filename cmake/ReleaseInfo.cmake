# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What the release files say of the releases and of when they were made.
#
# CMake reads CHANGELOG.md here alone: DebianFiles.cmake makes Debian's
# changelog from what this sets, and the packages carry the file as it is.
# Of the release program, only its dist job reads it (release/dist.py), for
# whether "## Unreleased" holds any changes. Each of its releases is a
# heading "## VERSION - YYYY-MM-DD" followed by its notes, and the newest
# must name the version that project() declares; above them, a heading
# "## Unreleased" may gather the changes since, until the next version is
# cut, and no release file takes them for a release's. Sets:
#   CIRCULO_RELEASES                 every version, newest first;
#   CIRCULO_RELEASE_<VERSION>_DATE   the day that version was released;
#   CIRCULO_RELEASE_<VERSION>_NOTES  its lines below the heading, joined by
#                                    newlines, blank lines left out;
#   CIRCULO_RELEASE_DATE             the day of this version's release.
#
# With CIRCULO_PACKAGE set to a release file, also CIRCULO_SOURCE_DATE_EPOCH:
# the time given to every file in that release file, so that one commit packs
# to the same bytes on any machine: SOURCE_DATE_EPOCH when it is set,
# otherwise the time of the commit that the source archive was made from, or
# else of the last commit of this source tree's own repository.

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" circulo_changelog_lines)
set(CIRCULO_RELEASES "")
set(circulo_version "")
foreach(line IN LISTS circulo_changelog_lines)
    if(line STREQUAL "## Unreleased" AND NOT CIRCULO_RELEASES)
        set(circulo_version "")
    elseif(line MATCHES "^## ")
        if(NOT line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
            message(FATAL_ERROR "CHANGELOG.md: the heading '${line}' is not '## VERSION - YYYY-MM-DD' "
                                "(or, above them all, '## Unreleased')")
        endif()
        set(circulo_version "${CMAKE_MATCH_1}")
        list(APPEND CIRCULO_RELEASES "${circulo_version}")
        set(CIRCULO_RELEASE_${circulo_version}_DATE "${CMAKE_MATCH_2}")
        set(CIRCULO_RELEASE_${circulo_version}_NOTES "")
    elseif(circulo_version AND NOT line STREQUAL "")
        string(APPEND CIRCULO_RELEASE_${circulo_version}_NOTES "${line}\n")
    endif()
endforeach()
if(NOT CIRCULO_RELEASES)
    message(FATAL_ERROR "CHANGELOG.md: no release heading '## VERSION - YYYY-MM-DD'")
endif()
list(GET CIRCULO_RELEASES 0 circulo_newest)
if(NOT circulo_newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md: the newest release is ${circulo_newest}, "
                        "but the project's version is ${PROJECT_VERSION}")
endif()
set(CIRCULO_RELEASE_DATE "${CIRCULO_RELEASE_${PROJECT_VERSION}_DATE}")

if(CIRCULO_PACKAGE STREQUAL "none")
    return()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CIRCULO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT CIRCULO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${CIRCULO_SOURCE_DATE_EPOCH}', "
                            "not a count of seconds")
    endif()
    return()
endif()

# git archive writes the commit's time here (export-subst in .gitattributes):
# a source archive needs no repository to date its release files.
set(circulo_archived_commit_time "$Format:%ct$")
if(circulo_archived_commit_time MATCHES "^[0-9]+$")
    set(CIRCULO_SOURCE_DATE_EPOCH "${circulo_archived_commit_time}")
    return()
endif()

# Whoever builds the source trusts it, whoever owns the checkout: git would
# otherwise refuse to read one that another user owns. git names the
# checkout by its real path. A tree unpacked inside some other repository
# is not that repository's: its commits say nothing of this tree.
set(CIRCULO_SOURCE_DATE_EPOCH "")
set(circulo_git_error "git was not found")
find_package(Git QUIET)
if(Git_FOUND)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" circulo_checkout)
    set(circulo_git "${GIT_EXECUTABLE}" -c "safe.directory=${circulo_checkout}")
    execute_process(
        COMMAND ${circulo_git} rev-parse --show-toplevel
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE circulo_git_top
        ERROR_VARIABLE circulo_git_error
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    if(circulo_git_top)
        file(REAL_PATH "${circulo_git_top}" circulo_git_top)
    endif()
    if(circulo_git_top STREQUAL circulo_checkout)
        execute_process(
            COMMAND ${circulo_git} log -1 --format=%ct
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE CIRCULO_SOURCE_DATE_EPOCH
            ERROR_VARIABLE circulo_git_error
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
        # A new commit, a checkout or a reset moves HEAD: configure again.
        foreach(git_file HEAD logs/HEAD)
            execute_process(
                COMMAND ${circulo_git} rev-parse --path-format=absolute --git-path ${git_file}
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                OUTPUT_VARIABLE git_path
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(EXISTS "${git_path}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_path}")
            endif()
        endforeach()
    elseif(circulo_git_top)
        set(circulo_git_error "the source tree is not the top of a repository of its own")
    endif()
endif()
if(NOT CIRCULO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    string(TIMESTAMP CIRCULO_SOURCE_DATE_EPOCH "%s" UTC)
    message(WARNING "SOURCE_DATE_EPOCH is not set and the last commit's time cannot be "
                    "read (${circulo_git_error}): the release files take this build's "
                    "time, so they will differ from any other build's. Set "
                    "SOURCE_DATE_EPOCH to rebuild them byte for byte.")
endif()
