# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What a release's program holds of others' code, read off its own link each
# time it is linked: the linker writes a map of the link, from which
# third_party_notices.py writes, in third-party/ of the build folder,
#   THIRD-PARTY-NOTICES.txt  the notices the program must travel with;
#   components.json          the same, for the release's bill of materials;
#   sources.txt              the sources whose code the release must carry.

set(CIRCULO_LINK_MAP ${CMAKE_BINARY_DIR}/circulo.map)
set(CIRCULO_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third-party)
set(CIRCULO_THIRD_PARTY_NOTICES ${CIRCULO_THIRD_PARTY_DIR}/THIRD-PARTY-NOTICES.txt)

circulo_require_tool(dpkg-query dpkg)
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "Python 3, which writes the third-party notices, was not found: it comes "
                        "with Debian's package python3")
endif()

target_link_options(circulo PRIVATE "LINKER:-Map=${CIRCULO_LINK_MAP}")
# The linker translates the map's headings, and they are read in English,
# whatever language the build runs in.
set_property(TARGET circulo PROPERTY CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env LC_ALL=C)

# How the notices tell a user to build the program again, relinked.
set(circulo_relink "cmake -B build -DCMAKE_BUILD_TYPE=Release -DCIRCULO_STATIC=ON -DBUILD_TESTING=OFF")
if(CMAKE_TOOLCHAIN_FILE)
    cmake_path(RELATIVE_PATH CMAKE_TOOLCHAIN_FILE BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
               OUTPUT_VARIABLE circulo_toolchain)
    string(APPEND circulo_relink " -DCMAKE_TOOLCHAIN_FILE=${circulo_toolchain}")
endif()

set(circulo_program "circulo ${PROJECT_VERSION} for ${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_SYSTEM_NAME}")
if(CIRCULO_PACKAGE STREQUAL "deb")
    string(APPEND circulo_program ", in its Debian package")
endif()

# The writer, less the map it reads and the files it writes: the tests run it
# too, on maps of their own. Each option is one word, --NAME=VALUE, so that
# an empty value (the suffix, but on Windows) stays an argument.
set(CIRCULO_NOTICES_WRITER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/third_party_notices.py)
set(CIRCULO_NOTICES_WRITER
    ${Python3_EXECUTABLE} ${CIRCULO_NOTICES_WRITER_SCRIPT} --binary-dir=${CMAKE_BINARY_DIR}
    --licenses=${PROJECT_SOURCE_DIR}/packaging/third-party-licenses "--program=${circulo_program}"
    "--relink=${circulo_relink}" --executable-suffix=${CMAKE_EXECUTABLE_SUFFIX}
    --source-archive=${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
    --sources-archive=${PROJECT_NAME}-${PROJECT_VERSION}-third-party-sources.tar)

# Written again whenever the program is linked again, and whenever the
# licences it quotes change, not only on a relink.
set(circulo_third_party_files ${CIRCULO_THIRD_PARTY_NOTICES} ${CIRCULO_THIRD_PARTY_DIR}/components.json
                              ${CIRCULO_THIRD_PARTY_DIR}/sources.txt)
add_custom_command(
    OUTPUT ${circulo_third_party_files}
    COMMAND
        ${CIRCULO_NOTICES_WRITER} --map=${CIRCULO_LINK_MAP} --notices=${CIRCULO_THIRD_PARTY_NOTICES}
        --components=${CIRCULO_THIRD_PARTY_DIR}/components.json
        --sources=${CIRCULO_THIRD_PARTY_DIR}/sources.txt
    DEPENDS circulo ${PROJECT_SOURCE_DIR}/packaging/third-party-licenses ${CIRCULO_NOTICES_WRITER_SCRIPT}
    COMMENT "Reading circulo's link for its third-party notices"
    VERBATIM)
add_custom_target(circulo_third_party ALL DEPENDS ${circulo_third_party_files})
