# What the release files say of when they were made.
#
# CIRCULO_RELEASE_DATE: the day of this version's release, from the newest
# heading of CHANGELOG.md ("## VERSION - YYYY-MM-DD"), which must name the
# version that project() declares.
#
# CIRCULO_SOURCE_DATE_EPOCH: the time given to every file in the release
# archives and packages, so that one commit packs to the same bytes on any
# machine: SOURCE_DATE_EPOCH when it is set, otherwise the last commit's time.

file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" circulo_releases REGEX "^## ")
list(GET circulo_releases 0 circulo_newest_release)
if(NOT circulo_newest_release MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: the newest heading, '${circulo_newest_release}', "
                        "is not '## VERSION - YYYY-MM-DD'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md: the newest release is ${CMAKE_MATCH_1}, "
                        "but the project's version is ${PROJECT_VERSION}")
endif()
set(CIRCULO_RELEASE_DATE "${CMAKE_MATCH_2}")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CIRCULO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT CIRCULO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${CIRCULO_SOURCE_DATE_EPOCH}', "
                            "not a count of seconds")
    endif()
else()
    # Whoever builds the source trusts it, whoever owns the checkout: git
    # would otherwise refuse to read one that another user owns. git names
    # the checkout by its real path.
    find_package(Git QUIET)
    set(circulo_git_error "git was not found")
    if(Git_FOUND)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" circulo_checkout)
        execute_process(
            COMMAND "${GIT_EXECUTABLE}" -c "safe.directory=${circulo_checkout}" log -1 --format=%ct
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE CIRCULO_SOURCE_DATE_EPOCH
            ERROR_VARIABLE circulo_git_error
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT CIRCULO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        string(TIMESTAMP CIRCULO_SOURCE_DATE_EPOCH "%s" UTC)
        message(WARNING "SOURCE_DATE_EPOCH is not set and the last commit's time cannot be "
                        "read (${circulo_git_error}): the release files take this build's "
                        "time, so they will differ from any other build's. Set "
                        "SOURCE_DATE_EPOCH to rebuild them byte for byte.")
    endif()
endif()
