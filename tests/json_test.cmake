# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What the notices and the bill of materials share for writing JSON gives
# Debian's versions in package URLs as package URLs write them, whatever an
# epoch, "~" or "+" they hold, and quotes any text as a
# JSON string. Run as cmake -DJSON=cmake/Json.cmake -P json_test.cmake.

include(${JSON})

function(expect what got wanted)
    if(NOT got STREQUAL wanted)
        message(SEND_ERROR "${what}: got '${got}', wanted '${wanted}'")
    endif()
endfunction()

# version|as a package URL writes it
foreach(
    case IN
    ITEMS "2.36-9+deb12u15|2.36-9%2Bdeb12u15"
          "1:4.4.33-2|1%3A4.4.33-2"
          "8.0~repack-4|8.0~repack-4"
          "2:6.2.1~rc1+b2|2%3A6.2.1~rc1%2Bb2"
          "10.0.0-3|10.0.0-3")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 version)
    list(GET case 1 wanted)
    purl_version(got "${version}")
    expect("purl_version(${version})" "${got}" "${wanted}")
endforeach()

json_string(got "a \"quoted\" back\\slash\nand\ttab")
expect("json_string" "${got}" "\"a \\\"quoted\\\" back\\\\slash\\nand\\ttab\"")
