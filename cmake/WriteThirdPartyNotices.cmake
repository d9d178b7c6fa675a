# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# Run as circulo is linked (cmake -P): reads the linker's map of the link to
# find every file the program took code from, asks dpkg which Debian package
# each came from and which upstream source that package was built from, and
# writes what passing the program on asks for:
#   NOTICES     the notices that go with the program: each source, its
#               packages, its licences, and its Debian copyright file and the
#               licence texts that file points to, quoted whole; for a source
#               whose licence asks it (the LGPL), where its source is and how
#               to relink the program with a changed copy;
#   COMPONENTS  the same sources as CycloneDX components (a JSON array), for
#               the release's bill of materials;
#   SOURCES     one line per source whose source code the release must carry:
#               its name and version.
#
# Also takes: MAP (the linker's map), BINARY_DIR (the build folder, whose
# own objects are circulo's), LICENSES (packaging/third-party-licenses),
# PROGRAM (what the notices call the program), VERSION, RELINK (the
# configure command that builds the program), SOURCE_ARCHIVE and
# SOURCES_ARCHIVE (the release files with circulo's and the third-party
# sources).

cmake_minimum_required(VERSION 3.25)

foreach(input IN ITEMS MAP BINARY_DIR LICENSES PROGRAM VERSION RELINK SOURCE_ARCHIVE
                       SOURCES_ARCHIVE NOTICES COMPONENTS SOURCES)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "WriteThirdPartyNotices.cmake needs -D${input}=...")
    endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/Json.cmake)

function(fail)
    string(JOIN "" message ${ARGN})
    message(FATAL_ERROR "circulo: ${message}")
endfunction()

# The files the link took code from: the archive members it pulled in, as
# the map's first section lists them, and the objects it loaded whole,
# whatever their paths: absolute, relative to the build folder the linker
# ran in, or with spaces. An archive it only searched, and a shared library,
# put nothing into the program. The build folder's own objects are circulo's,
# and so are those that link-time optimisation makes of them
# (NAME.ltrans0.ltrans.o, in a temporary folder).
file(STRINGS "${MAP}" map_lines ENCODING UTF-8)
set(linked_files "")
set(in_members FALSE)
foreach(line IN LISTS map_lines)
    if(line STREQUAL "Archive member included to satisfy reference by file (symbol)")
        set(in_members TRUE)
        continue()
    elseif(line MATCHES "^[A-Z][a-z ]+$")
        set(in_members FALSE)
        continue()
    elseif(in_members AND line MATCHES "^([^ (][^(]*)\\(([^)]+)\\)")
        set(path "${CMAKE_MATCH_1}")
        set(member "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^LOAD (.+\\.(o|obj))$")
        set(path "${CMAKE_MATCH_1}")
        set(member "")
    else()
        continue()
    endif()
    if(path MATCHES "\\.ltrans[0-9]*\\.ltrans\\.o$")
        continue()
    endif()
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${BINARY_DIR}" NORMALIZE)
    file(REAL_PATH "${path}" path)
    cmake_path(IS_PREFIX BINARY_DIR "${path}" NORMALIZE own)
    if(own)
        continue()
    endif()
    # Paths may hold what a variable's name may not.
    string(MD5 key "${path}")
    if(NOT path IN_LIST linked_files)
        list(APPEND linked_files "${path}")
        set(members_of_${key} 0)
    endif()
    if(member)
        math(EXPR members_of_${key} "${members_of_${key}} + 1")
    endif()
endforeach()
list(SORT linked_files)
if(NOT linked_files)
    fail("${MAP} names no file the link took code from")
endif()

# dpkg names the package of each file, or says it belongs to none.
execute_process(
    COMMAND dpkg-query --search ${linked_files}
    OUTPUT_VARIABLE owners
    ERROR_VARIABLE unowned
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    string(STRIP "${unowned}" unowned)
    fail("the link took code from a file of no Debian package, so its licence is unknown: "
         "${unowned}")
endif()
string(REPLACE "\n" ";" owners "${owners}")
set(packages "")
foreach(line IN LISTS owners)
    # "package:arch[, other:arch]: path"; a diversion's lines have no path.
    if(NOT line MATCHES "^([^ ,:]+(:[^ ,:]+)?)(, [^:]+(:[^ ,:]+)?)*: (/.*)$")
        continue()
    endif()
    set(package "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_5}")
    if(NOT package IN_LIST packages)
        list(APPEND packages "${package}")
    endif()
    cmake_path(GET path FILENAME name)
    string(MD5 key "${path}")
    if(members_of_${key} GREATER 0)
        string(APPEND name " (${members_of_${key}} members)")
    endif()
    list(APPEND files_of_${package} "${name}")
endforeach()
list(SORT packages)

# The licences of each upstream source, as the project records them.
file(STRINGS "${LICENSES}" license_lines ENCODING UTF-8 REGEX "^[^# ]")
foreach(line IN LISTS license_lines)
    if(NOT line MATCHES "^([^ ]+) +(yes|no) +([^ ].*)$")
        fail("${LICENSES}: cannot read the line '${line}'")
    endif()
    set(license_of_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
    set(offered_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# Each package's version, source and summary. A package built from another
# source's code (a cross compiler's libraries) names that source in
# Built-Using: the code is that source's.
set(sources "")
foreach(package IN LISTS packages)
    execute_process(
        COMMAND dpkg-query --show
                "--showformat=\${Package}\n\${Version}\n\${Architecture}\n\${source:Package}\n\${source:Version}\n\${Built-Using}\n\${binary:Summary}"
                ${package}
        OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE ";" "," fields "${fields}")
    string(REPLACE "\n" ";" fields "${fields}")
    list(GET fields 0 name)
    list(GET fields 1 version)
    list(GET fields 2 architecture)
    list(GET fields 3 debian_source)
    list(GET fields 4 debian_source_version)
    list(GET fields 5 built_using)
    list(GET fields 6 summary)
    set(description "${name} ${version} (${architecture}): ${summary}")
    set(built_from "")
    if(built_using)
        string(APPEND description ", built by Debian's source ${debian_source} "
                                  "${debian_source_version} from")
        string(REPLACE "," ";" built_using "${built_using}")
        foreach(entry IN LISTS built_using)
            if(NOT entry MATCHES "^ *([^ ]+) \\(= ([^ )]+)\\) *$")
                fail("${name}'s Built-Using cannot be read: ${entry}")
            endif()
            list(APPEND built_from "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
            string(APPEND description " ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
        endforeach()
    else()
        set(built_from "${debian_source}@${debian_source_version}")
    endif()
    list(JOIN files_of_${package} ", " files)
    set(copyright "/usr/share/doc/${name}/copyright")
    if(NOT EXISTS "${copyright}")
        fail("${name} has no ${copyright}, whose notices the program must carry")
    endif()
    file(REAL_PATH "${copyright}" copyright)
    foreach(source IN LISTS built_from)
        if(NOT source IN_LIST sources)
            list(APPEND sources "${source}")
        endif()
        list(APPEND packages_of_${source} "${description}\n      linked: ${files}")
        list(APPEND package_names_of_${source} "${name} ${version} (${architecture})")
        list(APPEND copyrights_of_${source} "${copyright}")
        list(REMOVE_DUPLICATES copyrights_of_${source})
    endforeach()
endforeach()
list(SORT sources)

set(summary "")
set(quoted "")
set(quoted_files "")
set(components "[]")
set(offered "")
set(source_lines "")
file(READ /etc/os-release os_release)
string(REGEX MATCH "\nVERSION_CODENAME=([^\n]*)" distro "\n${os_release}")
set(distro "${CMAKE_MATCH_1}")
foreach(source IN LISTS sources)
    string(REPLACE "@" ";" source_and_version "${source}")
    list(GET source_and_version 0 name)
    list(GET source_and_version 1 version)
    if(NOT DEFINED license_of_${name})
        fail("the link took code from Debian's source ${name} ${version}, which "
             "packaging/third-party-licenses does not name: add its licences there")
    endif()
    set(license "${license_of_${name}}")
    list(JOIN packages_of_${source} "\n    " from)
    string(APPEND summary "\n${name} ${version}\n  licences: ${license}\n"
                          "  from Debian's packages:\n    ${from}\n")
    if(offered_${name} STREQUAL "yes")
        list(APPEND offered "${name}")
        string(APPEND source_lines "${name} ${version}\n")
    endif()

    # The copyright files, and the licence texts they only point to.
    foreach(copyright IN LISTS copyrights_of_${source})
        string(APPEND summary "  notices: ${copyright}, quoted below\n")
        if(NOT copyright IN_LIST quoted_files)
            list(APPEND quoted_files "${copyright}")
            file(STRINGS "${copyright}" references ENCODING UTF-8 REGEX "/usr/share/common-licenses/")
            string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+_-]*[A-Za-z0-9+]"
                                  references "${references}")
            list(REMOVE_DUPLICATES references)
            list(SORT references)
            set(texts "")
            foreach(reference IN LISTS references)
                if(EXISTS "${reference}")
                    file(REAL_PATH "${reference}" text)
                    list(APPEND texts "${text}")
                endif()
            endforeach()
            list(REMOVE_DUPLICATES texts)
            file(READ "${copyright}" content)
            string(APPEND quoted "\n\n==== ${copyright} (${name})\n\n${content}")
            foreach(text IN LISTS texts)
                if(NOT text IN_LIST quoted_files)
                    list(APPEND quoted_files "${text}")
                    file(READ "${text}" content)
                    string(APPEND quoted "\n\n==== ${text}\n\n${content}")
                endif()
            endforeach()
        endif()
    endforeach()

    purl_version(purl_version "${version}")
    json_string(name_json "${name}")
    json_string(version_json "${version}")
    json_string(purl_json "pkg:deb/debian/${name}@${purl_version}?arch=source&distro=${distro}")
    json_string(license_json "${license}")
    list(JOIN package_names_of_${source} ", " package_names)
    json_string(from_json "From Debian's packages ${package_names}")
    string(
        CONCAT component
               "{\"type\":\"library\",\"name\":${name_json},\"version\":${version_json},"
               "\"purl\":${purl_json},\"licenses\":[{\"expression\":${license_json}}],"
               "\"description\":${from_json}}")
    json_append(components "${component}")
endforeach()

set(lgpl "")
if(offered)
    string(REPLACE " -D" " \\\n        -D" relink "${RELINK}")
    list(JOIN offered ", " offered)
    set(lgpl "
The GNU Lesser General Public License
-------------------------------------

This program uses ${offered}, linked into it statically, which is free
software under the GNU Lesser General Public License, version 2.1 or later;
the licence's text is quoted below. You may change ${offered} and link the
program with your changed copy:

- ${offered}'s complete source code, of the version linked, is in
  ${SOURCES_ARCHIVE}, released beside this program.
- circulo's own source code, with which to relink it, is in
  ${SOURCE_ARCHIVE}, released beside it too.

To relink, install your changed library into a folder of your own, PREFIX,
unpack ${SOURCE_ARCHIVE}, and in its folder run:

    ${relink} \\
        -DCMAKE_CXX_FLAGS='-isystem PREFIX/include' \\
        -DCMAKE_EXE_LINKER_FLAGS='-B PREFIX/lib -L PREFIX/lib'
    cmake --build build --target circulo

build/circulo${CMAKE_EXECUTABLE_SUFFIX} is then the program, linked with the library in PREFIX.
")
endif()

file(
    WRITE "${NOTICES}"
    "Third-party notices for ${PROGRAM}

circulo's own code is under the MIT licence, in the file LICENSE. The
program also holds code of the sources below, which the linker took from
these Debian packages as it built it. Each source's licences are given as
an SPDX expression; its Debian copyright file, and the licence texts that
file points to, are quoted whole after the list.
${summary}${lgpl}${quoted}")
file(WRITE "${COMPONENTS}" "${components}\n")
file(WRITE "${SOURCES}" "${source_lines}")
