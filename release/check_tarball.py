# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks a tarball of the release, a Linux .tar.gz: it holds exactly the
files that the README's "Linux archive" lists, in one top folder named for
it; its program is built for its target's machine (a 32-bit ARM one for
ARMv7 and the hard-float ABI, as Debian's 32-bit ARM libraries are),
static, stripped, and writes the nine lines alone and sealed
(user_namespace.sealed), with no loader or library to lean on; its page
is clean under mandoc's lint and renders; and its notices are as
check_file.check_notices says."""

import re
import shutil
import subprocess

import check_file
import common
import user_namespace


def elf(option, program):
    """What readelf OPTION tells of PROGRAM, as text."""
    return common.output(["readelf", option, program])


def check(release_file):
    name, target, scratch = release_file.name, release_file.target, release_file.scratch
    machine = target.machine
    common.require_commands("readelf:binutils", "mandoc:mandoc", "man:man-db")
    top = name.removesuffix(".tar.gz")
    release_file.hold_members(release_file.path, top, check_file.readme_files("Linux archive"))
    if common.run(["tar", "-xzf", release_file.path, "-C", scratch], check=False).returncode != 0:
        common.fail(f"GNU tar cannot unpack {name}")
    check_file.check_copies(release_file, scratch / top)
    program = scratch / top / "bin/circulo"

    if not re.search(rf"Machine: +(.* )?{re.escape(machine)}$", elf("-h", program), re.MULTILINE):
        common.fail(f"{name}'s circulo is not built for {machine}")
    if machine == "ARM":
        if not re.search(r"Tag_CPU_arch: v7$", elf("-A", program), re.MULTILINE):
            common.fail(f"{name}'s circulo is not built for ARMv7")
        if "hard-float ABI" not in elf("-h", program):
            common.fail(f"{name}'s circulo is not built for the hard-float ABI")
    # Static, whether a plain static program or a static PIE (which has a
    # dynamic section, for its own relocations): no loader, no library.
    if "Requesting program interpreter" in elf("-l", program):
        common.fail(f"{name}'s circulo asks for a program interpreter")
    if "(NEEDED)" in elf("-d", program):
        common.fail(f"{name}'s circulo needs a shared library")
    if ".symtab" in elf("-S", program):
        common.fail(f"{name}'s circulo is not stripped")

    # Alone and sealed: as the only file of a root of its own, with an
    # empty environment, as an id that no account has (user_namespace).
    alone = scratch / "alone"
    alone.mkdir(mode=0o755)
    shutil.copy2(program, alone)
    if not target.emulator:
        sealed = user_namespace.sealed(alone, ["/program/circulo"], bare=True)
        how = "alone, sealed"
    else:
        if shutil.which(target.emulator) is None:
            common.fail(f"{target.emulator}, which runs {name}'s program here, was not found")
        sealed = user_namespace.sealed(alone, [*target.runner(), "/program/circulo"])
        how = f"sealed, under {target.emulator}"
    ran = common.run(sealed, check=False, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if ran.returncode != 0:
        common.fail(f"{name}'s circulo failed {how} (status {ran.returncode}):", common.shown(ran.stderr, 5))
    if ran.stdout != check_file.EXPECTED_OUTPUT.read_bytes():
        common.fail(f"{name}'s circulo wrote other output {how}")

    page = scratch / top / "share/man/man1/circulo.1"
    if common.run(["mandoc", "-T", "lint", "-W", "warning", page], check=False).returncode != 0:
        common.fail(f"mandoc finds fault with {name}'s page")
    rendered = common.run(["man", "-l", page], check=False, stdout=subprocess.PIPE, text=True).stdout
    if not re.search(r"^NAME", rendered, re.MULTILINE):
        common.fail(f"man cannot render {name}'s page")
    check_file.check_notices(release_file, scratch / top / "share/doc/circulo/THIRD-PARTY-NOTICES.txt")
    print(f"{name}: its files, its program for {machine}, static and alone, its page and its notices", flush=True)
