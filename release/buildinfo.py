# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""A release's .buildinfo, in Debian's format (deb-buildinfo(5)): written
in the release root, and read, as it comes with a download, only once it
has passed a strict grammar whole.

usage: buildinfo.py write DIR VERSION EPOCH
         writes DIR/circulo-VERSION.buildinfo: every file of DIR with its
         size and checksums, and every package installed here at its version
       buildinfo.py pins BUILDINFO VERSION ARCHITECTURES
         prints each package of the release root as PACKAGE[:ARCH]=VERSION
       buildinfo.py files BUILDINFO VERSION ARCHITECTURES
         prints each file it names as ALGORITHM SUM SIZE NAME

VERSION is the release's version; ARCHITECTURES, comma-separated, the
Debian architectures that the release builds for, the first of them the one
the root is of. A file that breaks the grammar anywhere is refused, naming
the line, and nothing is printed.
"""

import hashlib
import os
import pathlib
import re
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

import common  # noqa: E402

NAME = re.compile(r"[a-z0-9][a-z0-9+.-]+")
# An epoch only before a colon, a revision only after the last hyphen, the
# upstream version starting with a digit.
DEBIAN_VERSION = re.compile(r"(?:[0-9]+:)?[0-9][A-Za-z0-9.+~]*(?:-[A-Za-z0-9.+~]+)*")
SUM_LENGTHS = {"Md5": 32, "Sha1": 40, "Sha256": 64}
MAX_SIZE = 1 << 20


def need(condition, problem):
    if not condition:
        raise ValueError(problem)


def read(path, version, architectures):
    # Refused by its size before any of it is read; never waited on, as a
    # FIFO would have it.
    with open(os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY), "rb") as file:
        opened = os.fstat(file.fileno())
        need(stat.S_ISREG(opened.st_mode), "it is no regular file")
        need(opened.st_size <= MAX_SIZE, f"it has {opened.st_size} bytes, more than any .buildinfo of a release")
        data = file.read(MAX_SIZE + 1)
    need(len(data) <= MAX_SIZE, "it is larger than any .buildinfo of a release")
    need(data.isascii(), "it holds other than ASCII text")
    text = data.decode("ascii")
    need(text.endswith("\n"), "its last line does not end")

    # Each field's lines as (number, text): its first line's value, then
    # each line that continues it.
    fields, field = {}, None
    for number, line in enumerate(text[:-1].split("\n"), 1):
        if line.startswith(" ") and field:
            fields[field].append((number, line[1:]))
            continue
        match = re.fullmatch(r"([A-Z][A-Za-z0-9-]*): ?(.*)", line)
        need(match, f"line {number} is no field: {line!r}")
        field = match[1]
        need(field not in fields, f"line {number}: {field} is given twice")
        fields[field] = [(number, match[2])]

    # The value each must have, where it is fixed.
    wanted = {"Format": "1.0", "Source": "circulo", "Binary": "circulo", "Build-Origin": "Debian",
              "Version": version, "Build-Architecture": architectures[0], "Architecture": None,
              "Installed-Build-Depends": None, "Environment": None,
              **{f"Checksums-{algorithm}": None for algorithm in SUM_LENGTHS}}
    if unknown := sorted(fields.keys() - wanted.keys()):
        raise ValueError(f"line {fields[unknown[0]][0][0]}: no .buildinfo of a release has the field {unknown[0]}")
    for name, value in wanted.items():
        need(name in fields, f"it has no field {name}")
        number, first = fields[name][0]
        need(value is None or (first == value and len(fields[name]) == 1),
             f"line {number}: {name} is {first!r}, not {value!r}")

    number, first = fields["Architecture"][0]
    words = first.split(" ")
    need(words[0] == "source" and set(words[1:]) <= set(architectures) and len(fields["Architecture"]) == 1,
         f"line {number}: Architecture is {first!r}")

    lines = fields["Environment"]
    epoch = not lines[0][1] and len(lines) == 2 and re.fullmatch(r'SOURCE_DATE_EPOCH="([0-9]{1,12})"', lines[1][1])
    need(epoch, f"line {lines[0][0]}: Environment is other than SOURCE_DATE_EPOCH")

    files = []
    for algorithm, length in SUM_LENGTHS.items():
        lines = fields[f"Checksums-{algorithm}"]
        need(not lines[0][1], f"line {lines[0][0]}: Checksums-{algorithm} has a value on its first line")
        for number, line in lines[1:]:
            need(re.fullmatch(r"[0-9a-f]{%d} [0-9]+ [A-Za-z0-9][A-Za-z0-9._+-]*" % length, line),
                 f"line {number} is no checksum of a release file: {line!r}")
            files.append(f"{algorithm.lower()} {line}")

    pins = {}
    lines = fields["Installed-Build-Depends"]
    need(not lines[0][1] and len(lines) > 1,
         f"line {lines[0][0]}: Installed-Build-Depends lists no package on lines of their own")
    for number, line in lines[1:]:
        match = re.fullmatch(r"([^ :]+)(?::([^ ]+))? \(= (.+)\)(,?)", line)
        need(match, f"line {number} is no 'PACKAGE[:ARCH] (= VERSION)': {line!r}")
        name, architecture, package_version, comma = match.groups()
        need(NAME.fullmatch(name), f"line {number}: {name!r} is no Debian package name")
        # The root's own architecture is the one not named.
        need(architecture in (None, *architectures[1:]),
             f"line {number}: {architecture!r} is no architecture that the release builds for")
        need(DEBIAN_VERSION.fullmatch(package_version), f"line {number}: {package_version!r} is no Debian version")
        need(bool(comma) == (number != lines[-1][0]), f"line {number}: the list's commas are not between its entries")
        pin = name if architecture is None else f"{name}:{architecture}"
        need(pin not in pins, f"line {number}: {pin} is listed twice")
        pins[pin] = package_version
    return [f"{pin}={package_version}" for pin, package_version in pins.items()], files, int(epoch[1])


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def write(folder, version, epoch):
    # Nothing of the run itself (no date, path, kernel, host or user), which
    # the files do not depend on: every run writes the same.
    files = sorted(os.listdir(folder))
    native = output("dpkg", "--print-architecture").strip()
    debs = sorted({output("dpkg-deb", "--field", os.path.join(folder, name), "Architecture").strip()
                   for name in files if name.endswith(".deb")})
    lines = ["Format: 1.0", "Source: circulo", "Binary: circulo", f"Architecture: {' '.join(['source', *debs])}",
             f"Version: {version}"]
    data = {name: pathlib.Path(folder, name).read_bytes() for name in files}
    for algorithm in SUM_LENGTHS:
        lines.append(f"Checksums-{algorithm}:")
        lines += [f" {hashlib.new(algorithm.lower(), data[name]).hexdigest()} {len(data[name])} {name}"
                  for name in files]
    installed = output("dpkg-query", "--show",
                       "--showformat=${db:Status-Abbrev} ${Package} ${Architecture} ${Version}\n")
    pins = sorted(f" {name if architecture in (native, 'all') else f'{name}:{architecture}'} (= {package_version})"
                  for status, name, architecture, package_version in map(str.split, installed.splitlines())
                  if status == "ii")
    lines += ["Build-Origin: Debian", f"Build-Architecture: {native}", "Installed-Build-Depends:"]
    lines += [pin + "," for pin in pins[:-1]] + pins[-1:] + ["Environment:", f' SOURCE_DATE_EPOCH="{epoch}"']
    path = os.path.join(folder, f"circulo-{version}.buildinfo")
    with open(path + ".new", "w") as file:
        file.write("\n".join(lines) + "\n")
    os.replace(path + ".new", path)


def main(arguments):
    if len(arguments) == 4 and arguments[0] == "write":
        return write(*arguments[1:])
    if len(arguments) != 4 or arguments[0] not in ("pins", "files"):
        common.fail(__doc__.split("\n\n")[1])
    what, path, version, architectures = arguments
    try:
        pins, files, _ = read(path, version, architectures.split(","))
    except (ValueError, OSError) as problem:
        common.fail(f"{os.path.basename(path)} is refused: {problem}")
    for line in pins if what == "pins" else files:
        print(line)


if __name__ == "__main__":
    # Run alone, its messages name it.
    os.environ.setdefault("CIRCULO_COMMAND", "buildinfo.py")
    common.main(main, sys.argv[1:])
