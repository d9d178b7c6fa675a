# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT

# What the scripts that write the release's JSON share: CMake reads and sets
# JSON, but has no way to quote a text as a JSON string.

# Sets VARIABLE to TEXT as a JSON string, quoted and escaped.
function(json_string variable text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Appends a JSON value to the array in VARIABLE.
function(json_append variable value)
    string(JSON length LENGTH "${${variable}}")
    string(JSON array SET "${${variable}}" ${length} "${value}")
    set(${variable} "${array}" PARENT_SCOPE)
endfunction()

# Sets VARIABLE to a Debian VERSION as a package URL writes it: its epoch's
# ":" and its "+" percent-encoded; "~", which package URLs never encode, as
# it is.
function(purl_version variable version)
    string(REPLACE ":" "%3A" version "${version}")
    string(REPLACE "+" "%2B" version "${version}")
    set(${variable} "${version}" PARENT_SCOPE)
endfunction()
