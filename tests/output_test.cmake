# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# Runs circulo as a process and checks a normal run: exit status 0, nothing
# on standard error, and standard output byte for byte the expected lines,
# each ended as the system the program is built for ends a line of text.
# CMake runs it as a script, so it needs no shell and runs wherever CMake
# does; what the run writes is kept in the working folder until it is read.
#
# Usage: cmake -D EXPECTED=FILE -D SYSTEM=NAME -P output_test.cmake -- [LAUNCHER...] PROGRAM
#   SYSTEM is the system the program is built for, as CMake names it. A
#   launcher, such as valgrind or the target's emulator, may come before the
#   program.

cmake_minimum_required(VERSION 3.25)

set(command "")
set(taking OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE ${last})
    if(taking)
        list(APPEND command "${CMAKE_ARGV${index}}")
    elseif(CMAKE_ARGV${index} STREQUAL "--")
        set(taking ON)
    endif()
endforeach()
if(NOT command OR NOT DEFINED EXPECTED OR NOT DEFINED SYSTEM)
    message(FATAL_ERROR "usage: cmake -D EXPECTED=FILE -D SYSTEM=NAME -P output_test.cmake -- [LAUNCHER...] PROGRAM")
endif()

# The bytes of FILE, as hexadecimal pairs each followed by a space.
function(read_bytes file result)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    set(${result} "${bytes}" PARENT_SCOPE)
endfunction()

read_bytes(${EXPECTED} expected)
# The file's own lines may end either way: git on Windows may check it out
# with \r\n. Windows ends every line of text with a carriage return and a
# line feed.
string(REPLACE "0d 0a " "0a " expected "${expected}")
if(SYSTEM STREQUAL "Windows")
    string(REPLACE "0a " "0d 0a " expected "${expected}")
endif()

# Kept in files, as written: CMake drops the \r of each \r\n from the
# output that it keeps itself, and from a file read as text.
string(RANDOM LENGTH 8 run)
set(kept ${CMAKE_CURRENT_BINARY_DIR}/output_test.${run})
execute_process(
    COMMAND ${command}
    OUTPUT_FILE ${kept}.stdout
    ERROR_FILE ${kept}.stderr
    RESULT_VARIABLE status
    TIMEOUT 30)
read_bytes(${kept}.stdout output)
file(SIZE ${kept}.stderr error_bytes)
# As text, for the messages alone.
file(READ ${kept}.stdout output_text)
file(READ ${kept}.stderr errors)
file(REMOVE ${kept}.stdout ${kept}.stderr)

if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the run ended with '${status}', wanted exit status 0; standard error was: ${errors}")
endif()
if(NOT error_bytes EQUAL 0)
    message(FATAL_ERROR "standard error was '${errors}', wanted nothing")
endif()
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "standard output differs from ${EXPECTED}, with lines ended as ${SYSTEM} ends them: \
it was:\n${output_text}\nin bytes: ${output}\nwanted: ${expected}")
endif()
