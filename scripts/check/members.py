# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Holds a release file to exactly the members it should have.

usage: members.py ARCHIVE TOP [FILE...]

ARCHIVE is a .tar, a .tar.gz, a .zip or a Debian package (whose files are
its data.tar's). It must hold one top folder TOP ("." for a Debian package)
and in it exactly each FILE, with the folders that lead to it: every member
a folder of mode 0755 or a regular file of mode 0644, the program (circulo
or circulo.exe) 0755; in a tar, each owned by root (0/0, by number and by
any name given) and named as GNU tar names it, no link, device or other
member anywhere. Prints how the
members differ, "<" for each held and not wanted and ">" for each wanted
and not held, and exits 1, where they do.
"""

import bz2
import gzip
import io
import lzma
import stat
import sys
import tarfile
import zipfile

# GNU tar's own headers, whose name field alone names a member: it reads no
# ustar prefix in them, as Python's tarfile does.
GNU_MAGIC = b"ustar  \0"


def zip_member(info):
    if info.create_system != 3:
        return f"? ? ? {info.filename} (made on no Unix)"
    mode = info.external_attr >> 16
    kind = {stat.S_IFDIR: "d", stat.S_IFREG: "f", stat.S_IFLNK: "l"}.get(stat.S_IFMT(mode), "?")
    return f"{kind} {stat.S_IMODE(mode):o} 0/0 {info.filename}"


def tar_member(member, header):
    kind = "d" if member.isdir() else "f" if member.isreg() else "l" if member.issym() else "?"
    name = member.name + ("/" if member.isdir() and not member.name.endswith("/") else "")
    if header[257:265] == GNU_MAGIC and header[345:500].strip(b"\0"):
        kind, name = "?", f"{name} (which GNU tar reads as {member.name.rsplit('/', 1)[-1]})"
    link = f" -> {member.linkname}" if member.linkname else ""
    # tar and dpkg, run as root, give a file the owner that it names.
    owner = f"{member.uid}/{member.gid}"
    if {member.uname, member.gname} - {"", "root"}:
        owner += f" ({member.uname}:{member.gname})"
    return f"{kind} {member.mode:o} {owner} {name}{link}"


def tar_members(data):
    for magic, decompress in ((b"\x1f\x8b", gzip.decompress), (b"\xfd7zXZ\0", lzma.decompress),
                              (b"BZh", bz2.decompress)):
        if data.startswith(magic):
            data = decompress(data)
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return [tar_member(member, data[member.offset:member.offset + 512]) for member in archive]


def held(path):
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return [zip_member(info) for info in archive.infolist()]
    if not path.endswith(".deb"):
        with open(path, "rb") as file:
            return tar_members(file.read())
    # An ar archive, whose data.tar holds the files.
    with open(path, "rb") as file:
        if file.read(8) != b"!<arch>\n":
            raise ValueError("it is no Debian package")
        while header := file.read(60):
            name, size = header[:16].decode().strip(), int(header[48:58])
            data = file.read(size + size % 2)[:size]
            if name.startswith("data.tar"):
                return tar_members(data)
    raise ValueError("it has no data.tar")


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__.split("\n\n")[1])
    path, top, files = arguments[0], arguments[1], arguments[2:]
    try:
        members = held(path)
    except (OSError, ValueError, EOFError, tarfile.TarError, zipfile.BadZipFile, lzma.LZMAError) as problem:
        sys.exit(f"{path}: cannot be read: {problem}")
    want = {f"d 755 0/0 {top}/"}
    for file in files:
        parts = file.strip("/").split("/")
        want |= {f"d 755 0/0 {top}/{'/'.join(parts[:depth])}/" for depth in range(1, len(parts))}
        want.add(f"f {'755' if parts[-1] in ('circulo', 'circulo.exe') else '644'} 0/0 {top}/{'/'.join(parts)}")
    if path.endswith(".zip"):
        # A zip names its files alone.
        want = {member for member in want if not member.startswith("d ")}
    extra = sorted(set(members) - want) + sorted({member for member in members if members.count(member) > 1})
    missing = sorted(want - set(members))
    if extra or missing:
        sys.exit("\n".join([f"{path} holds other members than its own (< held, > wanted):",
                            *(f"< {line}" if line.isprintable() else f"< {line!r}"[:300] for line in extra),
                            *(f"> {line}" for line in missing)]))


if __name__ == "__main__":
    main(sys.argv[1:])
