# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What a release's program holds of others' code, read off its own link each
# time it is linked: the linker writes a map of the link, from which the
# release program's job notices (release/notices.py) writes, in third-party/
# of the build folder,
#   THIRD-PARTY-NOTICES.txt  the notices the program must travel with;
#   components.json          the same, for the release's bill of materials;
#   sources.txt              the sources whose code the release must carry.

set(CIRCULO_LINK_MAP ${CMAKE_BINARY_DIR}/circulo.map)
set(CIRCULO_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third-party)
set(CIRCULO_THIRD_PARTY_NOTICES ${CIRCULO_THIRD_PARTY_DIR}/THIRD-PARTY-NOTICES.txt)

circulo_require_tool(dpkg-query dpkg)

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
# an empty value (the suffix, but on Windows) stays an argument. Its
# messages name the program, whichever command runs the build.
set(circulo_release_program ${PROJECT_SOURCE_DIR}/release)
set(CIRCULO_NOTICES_WRITER
    ${CMAKE_COMMAND} -E env CIRCULO_COMMAND=circulo ${Python3_EXECUTABLE} -B ${circulo_release_program} notices
    --binary-dir=${CMAKE_BINARY_DIR} --tree=${PROJECT_SOURCE_DIR} "--program=${circulo_program}"
    "--relink=${circulo_relink}" --executable-suffix=${CMAKE_EXECUTABLE_SUFFIX}
    --source-archive=${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
    --sources-tar=${PROJECT_NAME}-${PROJECT_VERSION}-third-party-sources.tar)

# Written again whenever the program is linked again, and whenever the
# plan that gives the licences it quotes, or the writer, changes, not only
# on a relink.
set(circulo_third_party_files ${CIRCULO_THIRD_PARTY_NOTICES} ${CIRCULO_THIRD_PARTY_DIR}/components.json
                              ${CIRCULO_THIRD_PARTY_DIR}/sources.txt)
add_custom_command(
    OUTPUT ${circulo_third_party_files}
    COMMAND
        ${CIRCULO_NOTICES_WRITER} --map=${CIRCULO_LINK_MAP} --notices=${CIRCULO_THIRD_PARTY_NOTICES}
        --components=${CIRCULO_THIRD_PARTY_DIR}/components.json
        --sources=${CIRCULO_THIRD_PARTY_DIR}/sources.txt
    DEPENDS circulo ${PROJECT_SOURCE_DIR}/packaging/release.toml ${circulo_release_program}/notices.py
            ${circulo_release_program}/plan.py ${circulo_release_program}/bill_of_materials.py
            ${circulo_release_program}/common.py
    COMMENT "Reading circulo's link for its third-party notices"
    VERBATIM)
add_custom_target(circulo_third_party ALL DEPENDS ${circulo_third_party_files})
