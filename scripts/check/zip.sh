#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks the Windows zip of the release: it holds exactly the files that the
# README's "Windows zip" lists, in one top folder named for it; its program
# imports only Windows' own libraries and, under wine, alone in a folder,
# writes the nine lines, each ended with \r\n as Windows ends them, and
# nothing on standard error; and its notices are as check_notices says.
#
# Usage: scripts/check/zip.sh FILE
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $kind == zip ]] || fail "$name is no zip of packaging/targets"
require_commands x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 wine:wine jq:jq unzip:unzip
make_scratch
wine_runner=$circulo_top/cmake/toolchains/wine.sh
trap '"$wine_runner" "$scratch/wine" --stop 2>/dev/null || true; rm -rf "$scratch"' EXIT

top=${name%.zip}
mapfile -t files < <(readme_files "Windows zip")
python3 "$circulo_top/release/members.py" "$file" "$top" "${files[@]}"
mkdir "$scratch/alone"
unzip -q "$file" -d "$scratch" || fail "unzip cannot unpack $name"
mv "$scratch/$top/circulo.exe" "$scratch/alone/"
program=$scratch/alone/circulo.exe

x86_64-w64-mingw32-objdump -f "$program" | grep -x "architecture: $machine, .*" >/dev/null ||
    fail "$name's circulo.exe is not built for $machine"
# Windows' own libraries only: MinGW's runtime is linked in.
x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\tDLL Name: //p' | sort |
    diff - <(printf '%s\n' KERNEL32.dll msvcrt.dll) || fail "$name's circulo.exe imports other libraries"
(cd "$scratch/alone" && "$wine_runner" "$scratch/wine" circulo.exe) >"$scratch/output" 2>"$scratch/errors" ||
    fail "$name's circulo.exe failed under wine: $(cat "$scratch/errors")"
sed 's/$/\r/' "$circulo_top/tests/expected_output.txt" | cmp - "$scratch/output" ||
    fail "$name's circulo.exe wrote other output under wine"
[[ ! -s $scratch/errors ]] || fail "$name's circulo.exe wrote to standard error: $(cat "$scratch/errors")"
check_notices "$scratch/$top/THIRD-PARTY-NOTICES.txt"
echo "$name: its files, its program for Windows, importing Windows' libraries alone and run alone, its notices"
