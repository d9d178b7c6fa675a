#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks a Linux archive of the release: it holds exactly the files that the
# README's "Linux archive" lists, in one top folder named for it; its
# program is built for its target's machine (a 32-bit ARM one for ARMv7 and
# the hard-float ABI, as Debian's 32-bit ARM libraries are), static,
# stripped, and writes the nine lines alone, with no loader or library to
# lean on; its page is clean under mandoc's lint and renders; and its
# notices are as check_notices says.
#
# Usage: scripts/check/archive.sh FILE
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $kind == archive ]] || fail "$name is no Linux archive of packaging/targets"
require_commands readelf:binutils mandoc:mandoc man:man-db jq:jq
make_scratch

top=${name%.tar.gz}
mapfile -t files < <(readme_files "Linux archive")
python3 "$circulo_top/release/members.py" "$file" "$top" "${files[@]}"
tar -xzf "$file" -C "$scratch" || fail "GNU tar cannot unpack $name"
program=$scratch/$top/bin/circulo

# grep reads all it is given (no -q), so the pipes never break under pipefail.
readelf -h "$program" | grep -E "Machine: +(.* )?$machine\$" >/dev/null || fail "$name's circulo is not built for $machine"
if [[ $machine == ARM ]]; then
    readelf -A "$program" | grep -E 'Tag_CPU_arch: v7$' >/dev/null || fail "$name's circulo is not built for ARMv7"
    readelf -h "$program" | grep 'hard-float ABI' >/dev/null || fail "$name's circulo is not built for the hard-float ABI"
fi
# Static, whether a plain static program or a static PIE (which has a
# dynamic section, for its own relocations): no loader, no library.
if readelf -l "$program" | grep 'Requesting program interpreter' >/dev/null; then
    fail "$name's circulo asks for a program interpreter"
fi
if readelf -d "$program" | grep '(NEEDED)' >/dev/null; then
    fail "$name's circulo needs a shared library"
fi
if readelf -S "$program" | grep '\.symtab' >/dev/null; then
    fail "$name's circulo is not stripped"
fi

# Alone: as the only file of an empty root, with an empty environment.
alone=$scratch/alone
mkdir "$alone"
cp "$program" "$alone/"
if [[ $emulator == - ]]; then
    root_of_its_own=(unshare --root="$alone")
    ((EUID == 0)) || root_of_its_own=(unshare --map-root-user --root="$alone")
    env -i "${root_of_its_own[@]}" /circulo >"$scratch/output" || fail "$name's circulo failed alone"
else
    set_runner
    # With no PATH, the emulator is found by its path.
    runner[0]=$(command -v "$emulator") || fail "$emulator, which runs $name's program here, was not found"
    (cd "$alone" && env -i "${runner[@]}" ./circulo) >"$scratch/output" || fail "$name's circulo failed alone under $emulator"
fi
cmp "$circulo_top/tests/expected_output.txt" "$scratch/output" || fail "$name's circulo wrote other output alone"

page=$scratch/$top/share/man/man1/circulo.1
mandoc -T lint -W warning "$page" || fail "mandoc finds fault with $name's page"
man -l "$page" | grep '^NAME' >/dev/null || fail "man cannot render $name's page"
check_notices "$scratch/$top/share/doc/circulo/THIRD-PARTY-NOTICES.txt"
echo "$name: its files, its program for $machine, static and alone, its page and its notices"
