# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# Writes the release's bill of materials (cmake -P), in CycloneDX JSON: every
# file of the release in DIR, by name and SHA-256, and what each holds:
#   - a program's release file: circulo, and in it the third-party sources
#     its link took code from, as its build's third-party/components.json
#     lists them (the same data its notices give);
#   - the third-party sources file: each Debian package in it;
#   - circulo's source archive: circulo's own source;
#   - the .buildinfo: the record of how the release was built.
# The timestamp is SOURCE_DATE_EPOCH's, so that the same files give the same
# bytes.
#
# Takes: DIR, OUTPUT (the file written in DIR), VERSION, and PROGRAMS, a
# list of FILE=COMPONENTS_JSON, one for each release file with a program.

cmake_minimum_required(VERSION 3.25)

foreach(input IN ITEMS DIR OUTPUT VERSION PROGRAMS)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "WriteBillOfMaterials.cmake needs -D${input}=...")
    endif()
endforeach()
file(REAL_PATH "${DIR}" DIR)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "WriteBillOfMaterials.cmake needs SOURCE_DATE_EPOCH in its environment")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Json.cmake)

# A file's component: its name, its SHA-256, and what it holds.
function(file_component variable path description held)
    cmake_path(GET path FILENAME name)
    file(SHA256 "${path}" sha256)
    json_string(name_json "${name}")
    json_string(description_json "${description}")
    string(
        CONCAT component
               "{\"type\":\"file\",\"bom-ref\":${name_json},\"name\":${name_json},"
               "\"description\":${description_json},"
               "\"hashes\":[{\"alg\":\"SHA-256\",\"content\":\"${sha256}\"}],"
               "\"components\":${held}}")
    set(${variable} "${component}" PARENT_SCOPE)
endfunction()

set(mit "[{\"license\":{\"id\":\"MIT\"}}]")
set(files "[]")
set(described "")

foreach(entry IN LISTS PROGRAMS)
    if(NOT entry MATCHES "^([^=]+)=(.+)$")
        message(FATAL_ERROR "PROGRAMS: cannot read '${entry}'")
    endif()
    set(name "${CMAKE_MATCH_1}")
    file(READ "${CMAKE_MATCH_2}" third_party)
    # Each component's reference says where in the release it is.
    string(JSON count LENGTH "${third_party}")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON source GET "${third_party}" ${index} name)
            json_string(ref "${name}#circulo/${source}")
            string(JSON third_party SET "${third_party}" ${index} bom-ref "${ref}")
        endforeach()
    endif()
    json_string(ref "${name}#circulo")
    string(
        CONCAT program
               "[{\"type\":\"application\",\"bom-ref\":${ref},\"name\":\"circulo\","
               "\"version\":\"${VERSION}\",\"licenses\":${mit},\"components\":${third_party}}]")
    file_component(component "${DIR}/${name}" "circulo, with what its program holds" "${program}")
    json_append(files "${component}")
    list(APPEND described "${name}")
endforeach()

file(GLOB released LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT released)
foreach(name IN LISTS released)
    if(name IN_LIST described OR name STREQUAL OUTPUT OR name STREQUAL "SHA256SUMS")
        continue()
    endif()
    if(name MATCHES "-third-party-sources\\.tar$")
        # Each Debian package in the file, as dpkg-deb reads it.
        set(unpacked "${DIR}/${OUTPUT}.unpacked")
        file(REMOVE_RECURSE "${unpacked}")
        file(ARCHIVE_EXTRACT INPUT "${DIR}/${name}" DESTINATION "${unpacked}")
        file(GLOB_RECURSE debs LIST_DIRECTORIES false "${unpacked}/*.deb")
        list(SORT debs)
        set(held "[]")
        foreach(deb IN LISTS debs)
            foreach(field IN ITEMS Package Version Architecture)
                execute_process(
                    COMMAND dpkg-deb --field ${deb} ${field}
                    OUTPUT_VARIABLE ${field}
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
            set(package "${Package}")
            set(version "${Version}")
            purl_version(purl_version "${version}")
            cmake_path(GET deb FILENAME deb_name)
            file(SHA256 "${deb}" sha256)
            string(
                CONCAT component
                       "{\"type\":\"file\",\"bom-ref\":\"${name}#${deb_name}\","
                       "\"name\":\"${deb_name}\",\"version\":\"${version}\","
                       "\"purl\":\"pkg:deb/debian/${package}@${purl_version}?arch=${Architecture}\","
                       "\"hashes\":[{\"alg\":\"SHA-256\",\"content\":\"${sha256}\"}]}")
            json_append(held "${component}")
        endforeach()
        file(REMOVE_RECURSE "${unpacked}")
        file_component(component "${DIR}/${name}"
                       "The source code that the licences of the programs' libraries ask for"
                       "${held}")
    elseif(name MATCHES "\\.buildinfo$")
        file_component(component "${DIR}/${name}"
                       "The record of the build: the other files, and every package it was made with" "[]")
    elseif(name MATCHES "\\.tar\\.gz$")
        json_string(ref "${name}#circulo")
        string(CONCAT held "[{\"type\":\"application\",\"bom-ref\":${ref},\"name\":\"circulo\","
                           "\"version\":\"${VERSION}\",\"licenses\":${mit}}]")
        file_component(component "${DIR}/${name}" "circulo's source code" "${held}")
    else()
        message(FATAL_ERROR "${name}: the bill of materials does not know this release file")
    endif()
    json_append(files "${component}")
endforeach()

string(TIMESTAMP timestamp "%Y-%m-%dT%H:%M:%SZ" UTC)
string(
    CONCAT bom
           "{\"bomFormat\":\"CycloneDX\",\"specVersion\":\"1.6\",\"version\":1,"
           "\"metadata\":{\"timestamp\":\"${timestamp}\",\"component\":{\"type\":\"application\","
           "\"bom-ref\":\"circulo\",\"name\":\"circulo\",\"version\":\"${VERSION}\","
           "\"licenses\":${mit}}},\"components\":${files}}")
# Read back through CMake's JSON writer, the file is laid out the same way
# every time.
string(JSON bom SET "${bom}" version 1)
file(WRITE "${DIR}/${OUTPUT}" "${bom}\n")
