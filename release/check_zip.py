# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks the Windows zip of the release: it holds exactly the files that
the README's "Windows zip" lists, in one top folder named for it; its
man page is this release's, as check_manual says; its program imports only
Windows' own libraries and, under wine, sealed (user_namespace.sealed),
alone in a folder, writes the nine lines, each ended with \\r\\n as
Windows ends them, and nothing on standard error; and its notices are as
check_file.check_notices says."""

import re
import shutil
import subprocess

import check_file
import common
import user_namespace

WINE = common.TOP / "cmake/toolchains/wine.sh"
# Windows' own libraries: MinGW's runtime is linked in.
IMPORTS = ["KERNEL32.dll", "msvcrt.dll"]
# What makes a browser fetch more than the page: an external stylesheet,
# as mandoc's -O style writes, an image, a script.
LOADS = re.compile(r"<link\b|\bsrc\s*=|@import|url\(", re.IGNORECASE)


def check_manual(release_file, folder):
    """The zip's man page, circulo.html in FOLDER, is circulo(1) as mandoc
    writes it for this release: its title, this version, and the day that
    the zip's CHANGELOG.md gives this version's release (the page's date is
    taken from there); it loads nothing, as the zip holds nothing else for
    it."""
    name, version = release_file.name, release_file.version
    changelog = check_file.text_of(folder / "CHANGELOG.md", name)
    dated = re.search(rf"^## {re.escape(version)} - ([0-9]{{4}}-[0-9]{{2}}-[0-9]{{2}})$", changelog, re.MULTILINE)
    if not dated:
        common.fail(f"{name}'s CHANGELOG.md gives no day for {version}, which its man page's date is held to")
    page = check_file.text_of(folder / "circulo.html", name)
    for wanted, what in (("<title>CIRCULO(1)</title>", "the title of circulo(1)"),
                         (f'<td class="foot-os">circulo {version}</td>', f"the version {version}"),
                         (f'<td class="foot-date">{dated.group(1)}</td>', f"the date {dated.group(1)}")):
        if wanted not in page:
            common.fail(f"{name}'s circulo.html is not this release's man page: it lacks {what}")
    loads = LOADS.search(page)
    if loads:
        common.fail(f"{name}'s circulo.html loads what the zip does not hold ({loads.group(0)})")


def check(release_file):
    name, machine, scratch = release_file.name, release_file.target.machine, release_file.scratch
    common.require_commands("x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64", "wine:wine", "unzip:unzip")
    top = name.removesuffix(".zip")
    release_file.hold_members(release_file.path, top, check_file.readme_files("Windows zip"))
    if common.run(["unzip", "-q", release_file.path, "-d", scratch], check=False).returncode != 0:
        common.fail(f"unzip cannot unpack {name}")
    check_manual(release_file, scratch / top)
    check_file.check_copies(release_file, scratch / top)
    # Sealed (user_namespace), wine and its prefix with it, in a folder of
    # its own: wine.sh beside it, the program alone in it.
    sealed = scratch / "sealed"
    (sealed / "alone").mkdir(mode=0o755, parents=True)
    sealed.chmod(0o755)
    program = sealed / "alone/circulo.exe"
    (scratch / top / "circulo.exe").rename(program)
    program.chmod(0o644)
    shutil.copy(WINE, sealed / "wine.sh")

    described = common.output(["x86_64-w64-mingw32-objdump", "-f", program])
    if not re.search(rf"^architecture: {re.escape(machine)}, .*$", described, re.MULTILINE):
        common.fail(f"{name}'s circulo.exe is not built for {machine}")
    imports = common.output(["x86_64-w64-mingw32-objdump", "-p", program]).splitlines()
    if sorted(line.removeprefix("\tDLL Name: ") for line in imports if line.startswith("\tDLL Name: ")) != IMPORTS:
        common.fail(f"{name}'s circulo.exe imports other libraries")
    # Wine's prefix in the seal's /tmp, with no drive onto what the seal
    # holds of this machine; wine's server and services end with the seal.
    wine = ["bash", "/program/wine.sh", "--no-host-drive", "/tmp/wine", "circulo.exe"]
    ran = common.run(user_namespace.sealed(sealed, ["env", "-C", "/program/alone", *wine]), check=False,
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    errors = ran.stderr.decode(errors="replace")
    if ran.returncode != 0:
        common.fail(f"{name}'s circulo.exe failed, sealed, under wine (status {ran.returncode}):",
                    common.shown(errors, 5))
    if ran.stdout != check_file.EXPECTED_OUTPUT.read_bytes().replace(b"\n", b"\r\n"):
        common.fail(f"{name}'s circulo.exe wrote other output under wine")
    if errors:
        common.fail(f"{name}'s circulo.exe wrote to standard error:", common.shown(errors, 5))
    check_file.check_notices(release_file, scratch / top / "THIRD-PARTY-NOTICES.txt")
    print(f"{name}: its files, its man page, its program for Windows, importing Windows' libraries alone and run",
          "alone, its notices", flush=True)
