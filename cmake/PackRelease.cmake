# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# Run by cpack's External generator once it has staged the install tree in
# CPACK_TEMPORARY_DIRECTORY: packs that tree as the release file that
# CPACK_CIRCULO_FORMAT names. Its bytes depend on nothing but the tree's
# contents and CPACK_CIRCULO_SOURCE_DATE_EPOCH: every member has that time,
# root for its owner, a mode that says only whether it runs, and its place in
# name order, whoever packs it, wherever, with whatever umask, time zone or
# locale.

set(tree "${CPACK_TEMPORARY_DIRECTORY}")
cmake_path(GET tree PARENT_PATH top)
cmake_path(GET tree FILENAME top_folder)
set(epoch "${CPACK_CIRCULO_SOURCE_DATE_EPOCH}")

# Runs a command in a folder, with a fixed locale, time zone and time.
function(run_in folder)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC0 SOURCE_DATE_EPOCH=${epoch} ${ARGN}
        WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# What the build's umask and clock left on the tree stays out of the file.
function(normalize_tree)
    run_in("${top}" chmod -R u=rwX,go=rX "${tree}")
    run_in("${top}" find "${tree}" -exec touch --no-dereference --date=@${epoch} {} +)
endfunction()

# The program loses its symbols and the compiler's notes, which serve no one
# who runs it (Debian's packaging tools strip those too). strip dates a
# Windows program by SOURCE_DATE_EPOCH.
set(program "${tree}/${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_CIRCULO_PROGRAM}")
cmake_path(NORMAL_PATH program)
run_in("${top}" "${CPACK_CIRCULO_STRIP}" --remove-section=.comment --remove-section=.note
       "${program}")

if(CPACK_CIRCULO_FORMAT STREQUAL "deb")
    set(package "${top}/${CPACK_PACKAGE_FILE_NAME}.deb")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
    set(md5sums "")
    foreach(file IN LISTS files)
        file(MD5 "${tree}/${file}" sum)
        string(APPEND md5sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")

    # Debian's own tools work out the dependencies and write the control
    # file, as they would for a package built from source. Both look for
    # debian/ in the folder they run in.
    cmake_path(GET CPACK_CIRCULO_DEBIAN_DIR PARENT_PATH source)
    set(debian "${CPACK_CIRCULO_DEBIAN_DIR}")
    # For the architecture the program is built for, which may be another
    # than this machine's.
    set(host DEB_HOST_ARCH=${CPACK_CIRCULO_DEBIAN_ARCHITECTURE})
    run_in("${source}" env ${host} dpkg-shlibdeps "-T${top}/substvars" "${program}")
    run_in("${source}" env ${host} dpkg-gencontrol "-c${debian}/control" "-l${debian}/changelog"
           "-T${top}/substvars" "-f${top}/files" "-P${tree}")

    normalize_tree()
    run_in("${top}" dpkg-deb --root-owner-group --build "${tree}" "${package}")
elseif(CPACK_CIRCULO_FORMAT STREQUAL "zip")
    set(package "${top}/${CPACK_PACKAGE_FILE_NAME}.zip")
    normalize_tree()
    # zip adds members in the order given, and records local times; -X
    # leaves out the owner and the extra times.
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${top}" "${tree}/*")
    file(REMOVE "${package}")
    run_in("${top}" zip -q -9 -X "${package}" ${files})
else()
    set(package "${top}/${CPACK_PACKAGE_FILE_NAME}.tar.gz")
    normalize_tree()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C tar --create --format=gnu --sort=name --owner=0
                --group=0 --numeric-owner "${top_folder}"
        COMMAND gzip --best --no-name
        OUTPUT_FILE "${package}"
        WORKING_DIRECTORY "${top}" COMMAND_ERROR_IS_FATAL ANY)
endif()

set(CPACK_EXTERNAL_BUILT_PACKAGES "${package}")
