# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Reads a downloaded release once, into a folder of the run's own, before
anything else reads any of it: whoever can still change the download (or
has made it a FIFO, a link or a device) cannot change what the checks
read, nor keep them waiting. Each entry of DIR is opened without following
a link and without waiting on a FIFO, and copied only where the opened file
is a regular file no larger than its limit: SHA256SUMS and the .buildinfo
are text of a few lines, SHA256SUMS.sig a signature, each other file at most an archive's size, and the
whole at most a release's.

usage: download_copy.py DIR COPY
         COPY, which must not exist yet, is made, holding DIR's entries;
         an entry that is refused stops the copy, naming it and why
"""

import os
import stat
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import buildinfo  # noqa: E402
import common  # noqa: E402
import sums  # noqa: E402

SUMS_MAX_SIZE = 64 << 10
# An OpenSSH signature is a few hundred bytes, an RSA key's a few more.
SIGNATURE_MAX_SIZE = 16 << 10
FILE_MAX_SIZE = 256 << 20
TOTAL_MAX_SIZE = 512 << 20
# A release has a dozen files; a folder of many more is no release, and is
# refused before all of its names are read.
MAX_ENTRIES = 64
CHUNK = 1 << 20


class Refused(Exception):
    pass


def shown(name):
    """A name of the download as a terminal can only show it: each byte but
    printable ASCII, and the backslash, written in octal (ESC as \\033)."""
    return "".join(chr(byte) if 0x20 <= byte < 0x7F and byte != 0x5C else f"\\{byte:03o}"
                   for byte in os.fsencode(name))


def limit(name):
    if name == "SHA256SUMS":
        return SUMS_MAX_SIZE, "a SHA256SUMS of a release"
    if name == sums.SIGNATURE.decode():
        return SIGNATURE_MAX_SIZE, "a signature of a release"
    if name.endswith(".buildinfo"):
        return buildinfo.MAX_SIZE, "a .buildinfo of a release"
    return FILE_MAX_SIZE, "any file of a release"


def copy_entry(folder, name, copy, room):
    """Copies the entry NAME of the open folder FOLDER into the open folder
    COPY, at most ROOM bytes; returns its size."""
    most, what = limit(name)
    # What is no regular file is not opened at all (opening a device may
    # act on it); the opened file's own type is what decides, as the entry
    # may have been replaced between the two.
    before = os.stat(name, dir_fd=folder, follow_symlinks=False)
    if not stat.S_ISREG(before.st_mode):
        raise Refused(f"it is {common.kind(before.st_mode)}, not a regular file")
    try:
        source = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=folder)
    except OSError as error:
        raise Refused(f"it cannot be opened as a regular file: {error.strerror}") from None
    try:
        opened = os.fstat(source)
        if not stat.S_ISREG(opened.st_mode):
            raise Refused(f"it is {common.kind(opened.st_mode)}, not a regular file")
        if opened.st_size > most:
            raise Refused(f"it has {opened.st_size} bytes, more than {what} ({most})")
        if opened.st_size > room:
            raise Refused(f"with it the download has more than a release's {TOTAL_MAX_SIZE} bytes")
        # Whatever it holds by the time it is read is what is checked; it
        # may not grow past its limit meanwhile.
        most = min(most, room)
        target = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644, dir_fd=copy)
        size = 0
        with os.fdopen(target, "wb") as written:
            while data := os.read(source, min(CHUNK, most + 1 - size)):
                size += len(data)
                if size > most:
                    raise Refused(f"it grew, while it was read, past {most} bytes")
                written.write(data)
        return size
    finally:
        os.close(source)


def copied(release, copy):
    """Reads the download RELEASE once into COPY; returns the version of
    its one .buildinfo, or None where it has none or several."""
    main([str(release), str(copy)])
    versions = [found.group(1) for name in os.listdir(copy) if (found := sums.BUILDINFO.fullmatch(name))]
    return versions[0] if len(versions) == 1 else None


def main(arguments):
    if len(arguments) != 2:
        common.fail(__doc__.split("\n\n")[1])
    given, copied = arguments
    try:
        folder = os.open(given, os.O_RDONLY | os.O_DIRECTORY | os.O_NONBLOCK)
    except OSError as error:
        common.fail(f"{shown(given)} cannot be read as a folder: {error.strerror}")
    os.mkdir(copied, 0o700)
    copy = os.open(copied, os.O_RDONLY | os.O_DIRECTORY)
    room, name = TOTAL_MAX_SIZE, None
    try:
        with os.scandir(folder) as entries:
            for count, entry in enumerate(entries, 1):
                name = entry.name
                if count > MAX_ENTRIES:
                    name = None
                    raise Refused(f"{shown(given)} holds more than {MAX_ENTRIES} entries: it is no release")
                room -= copy_entry(folder, name, copy, room)
    except (Refused, OSError) as problem:
        if isinstance(problem, OSError):
            problem = f"it cannot be copied: {problem.strerror}"
        where = f"{shown(given)}/{shown(name)} is refused: " if name is not None else ""
        common.fail(f"{where}{problem}")


if __name__ == "__main__":
    common.main(main, sys.argv[1:])
