# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks that a folder holds one release whole, and nothing else: exactly
the files of its version (that of its one .buildinfo), as the release's
plan names them, each a regular file, with no hidden file, link or folder
beside them, but for the signature of its SHA256SUMS, SHA256SUMS.sig,
which is made after it; and a SHA256SUMS that names each other file once,
each matching. A download is data: nothing of it is used before it passes.

usage: python3 -B release sums [--published] [--as NAME] DIR
  --published also holds every file to mode 0644, as it is published (a
  download has the modes its user's umask gave it). --as names DIR in
  messages by the download that it is a copy of. The plan is this tree's.
Prints the release's version.
"""

import collections
import hashlib
import os
import re
import stat
import sys

import common
import plan as plans

BUILDINFO = re.compile(r"circulo-([0-9]+\.[0-9]+\.[0-9]+)\.buildinfo")
# Signed after SHA256SUMS is written, so no SHA256SUMS names it.
SIGNATURE = b"SHA256SUMS.sig"
SUMS_LINE = re.compile(rb"[0-9a-f]{64}  [A-Za-z0-9][A-Za-z0-9._+-]*")
TYPES = ((stat.S_ISREG, "f"), (stat.S_ISDIR, "d"), (stat.S_ISLNK, "l"), (stat.S_ISFIFO, "p"),
         (stat.S_ISSOCK, "s"), (stat.S_ISCHR, "c"), (stat.S_ISBLK, "b"))


def _told(lines):
    """Shows LINES, of a download, on standard error; whether there were any."""
    if lines:
        print(common.shown(b"\n".join(lines)), file=sys.stderr, flush=True)
    return bool(lines)


def _differences(wanted, held):
    """Lines "< NAME" for each name only in WANTED, "> NAME" for each only
    in HELD, in name order."""
    counts = collections.Counter(wanted)
    counts.subtract(held)
    return [(b"< " if count > 0 else b"> ") + name
            for name, count in sorted(counts.items()) for _ in range(abs(count))]


def check(folder, plan, *, published=False, named=None):
    """Checks FOLDER as the release that PLAN describes; returns its version."""
    named = named or str(folder)
    if not os.path.isdir(folder):
        common.fail(f"{named}: no such folder")
    entries = {}
    for entry in os.scandir(os.fsencode(folder)):
        mode = entry.stat(follow_symlinks=False).st_mode
        kind = next((letter for test, letter in TYPES if test(mode)), "?")
        # A name is one line of what is told, whatever it holds.
        entries[entry.name.replace(b"\n", b"?")] = (kind, stat.S_IMODE(mode))
    names = sorted(entries)
    versions = [found.group(1) for name in names
                if (found := BUILDINFO.fullmatch(name.decode("utf-8", "surrogateescape")))]
    if len(versions) != 1:
        common.fail(f"{named} holds no one release: there must be one circulo-VERSION.buildinfo")
    version = versions[0]
    wanted = [name.encode() for name in plan.release_files(version)]
    held = [name for name in names if name != SIGNATURE]
    if _told(_differences(wanted, held)):
        common.fail(f"{named} holds other files than release {version}'s (< the release's, missing; > held, not the",
                    "release's): move each file marked > out of the folder, and download each marked < into it")
    if _told([b"%s %o %s" % (kind.encode(), mode, name) for name, (kind, mode) in sorted(entries.items()) if kind != "f"]):
        common.fail(f"{named} holds other than regular files")
    if published and _told([b"f %o %s" % (mode, name) for name, (_, mode) in sorted(entries.items()) if mode != 0o644]):
        common.fail(f"a file in {named} is not mode 0644")

    with open(os.path.join(folder, "SHA256SUMS"), "rb") as file:
        lines = file.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if _told([line for line in lines if not SUMS_LINE.fullmatch(line)]):
        common.fail(f"{named}/SHA256SUMS has lines that are no file's SHA-256")
    sums = {}
    for line in lines:
        sums.setdefault(line[66:], []).append(line[:64].decode())
    listed = [line[66:] for line in lines]
    if _told(_differences([name for name in held if name != b"SHA256SUMS"], listed)):
        common.fail(f"{named}/SHA256SUMS names other files than it holds (< held, > named)")
    failed = []
    for name, (digest,) in sums.items():
        with open(os.path.join(os.fsencode(folder), name), "rb") as file:
            if hashlib.file_digest(file, "sha256").hexdigest() != digest:
                failed.append(name + b": FAILED")
    if _told(failed):
        common.fail(f"a file in {named} does not match SHA256SUMS")
    return version


def main(arguments):
    usage = "usage: python3 -B release sums [--published] [--as NAME] DIR"
    published, named = False, None
    while arguments and arguments[0].startswith("--"):
        if arguments[0] == "--published":
            published, arguments = True, arguments[1:]
        elif arguments[0] == "--as" and len(arguments) >= 2:
            named, arguments = arguments[1], arguments[2:]
        else:
            common.fail(usage)
    if len(arguments) != 1:
        common.fail(usage)
    try:
        plan = plans.from_tree(common.TOP)
    except plans.PlanError as error:
        common.fail(str(error))
    print(check(arguments[0], plan, published=published, named=named))
    return 0
