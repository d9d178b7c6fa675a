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
import re
import subprocess
import sys

NAME = re.compile(r"[a-z0-9][a-z0-9+.-]+")
# Debian's versions: an epoch only before a colon, a revision only after
# the last hyphen, the upstream version starting with a digit.
DEBIAN_VERSION = re.compile(r"(?:[0-9]+:)?[0-9][A-Za-z0-9.+~]*(?:-[A-Za-z0-9.+~]+)*")
RELEASE_FILE = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*")
SUM_LENGTHS = {"Md5": 32, "Sha1": 40, "Sha256": 64}
MAX_SIZE = 1 << 20

FIELDS = {
    "Format": "1.0",
    "Source": "circulo",
    "Binary": "circulo",
    "Build-Origin": "Debian",
}


class Refused(Exception):
    pass


def fields_of(text):
    """The fields of one deb822 paragraph, each a list of (line number,
    text): its first line's value, then each continuation line."""
    fields = {}
    current = None
    for number, line in enumerate(text.split("\n"), 1):
        if line == "" and number == text.count("\n") + 1:
            break
        if line.startswith(" ") and current is not None:
            fields[current].append((number, line[1:]))
            continue
        match = re.fullmatch(r"([A-Z][A-Za-z0-9-]*): ?(.*)", line)
        if not match:
            raise Refused(f"line {number} is no field: {line!r}")
        current = match.group(1)
        if current in fields:
            raise Refused(f"line {number}: {current} is given twice")
        fields[current] = [(number, match.group(2))]
    return fields


def read(path, version, architectures):
    with open(path, "rb") as file:
        data = file.read(MAX_SIZE + 1)
    if len(data) > MAX_SIZE:
        raise Refused("it is larger than any .buildinfo of a release")
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        raise Refused("it holds other than ASCII text") from None
    if not text.endswith("\n"):
        raise Refused("its last line does not end")
    fields = fields_of(text)
    native = architectures[0]
    wanted = {
        **FIELDS,
        "Version": version,
        "Build-Architecture": native,
        "Architecture": None,
        "Installed-Build-Depends": None,
        "Environment": None,
        **{f"Checksums-{name}": None for name in SUM_LENGTHS},
    }
    for name in sorted(fields.keys() - wanted.keys()):
        raise Refused(f"line {fields[name][0][0]}: no .buildinfo of a release has the field {name}")
    for name, value in wanted.items():
        if name not in fields:
            raise Refused(f"it has no field {name}")
        number, first = fields[name][0]
        if value is not None and (first != value or len(fields[name]) > 1):
            raise Refused(f"line {number}: {name} is {first!r}, not {value!r}")

    number, first = fields["Architecture"][0]
    words = first.split(" ")
    if words[0] != "source" or not set(words[1:]) <= set(architectures) or len(fields["Architecture"]) > 1:
        raise Refused(f"line {number}: Architecture is {first!r}")

    environment = [line for _, line in fields["Environment"][1:]]
    if fields["Environment"][0][1] or not (
        len(environment) == 1 and re.fullmatch(r'SOURCE_DATE_EPOCH="[0-9]+"', environment[0])
    ):
        raise Refused(f"line {fields['Environment'][0][0]}: Environment is other than SOURCE_DATE_EPOCH")

    files = []
    for algorithm, length in SUM_LENGTHS.items():
        lines = fields[f"Checksums-{algorithm}"]
        if lines[0][1]:
            raise Refused(f"line {lines[0][0]}: Checksums-{algorithm} has a value on its first line")
        for number, line in lines[1:]:
            match = re.fullmatch(r"([0-9a-f]{%d}) ([0-9]+) (.+)" % length, line)
            if not match or not RELEASE_FILE.fullmatch(match.group(3)):
                raise Refused(f"line {number} is no checksum of a release file: {line!r}")
            files.append((algorithm.lower(), *match.groups()))

    pins = []
    seen = set()
    lines = fields["Installed-Build-Depends"]
    if lines[0][1] or len(lines) < 2:
        raise Refused(f"line {lines[0][0]}: Installed-Build-Depends lists no package on lines of their own")
    for index, (number, line) in enumerate(lines[1:], 1):
        last = index == len(lines) - 1
        match = re.fullmatch(r"([^ :]+)(?::([^ ]+))? \(= (.+)\)(,?)", line)
        if not match:
            raise Refused(f"line {number} is no 'PACKAGE[:ARCH] (= VERSION)': {line!r}")
        name, architecture, package_version, comma = match.groups()
        if not NAME.fullmatch(name):
            raise Refused(f"line {number}: {name!r} is no Debian package name")
        if architecture is not None and architecture not in architectures[1:]:
            raise Refused(f"line {number}: {architecture!r} is no architecture that the release builds for")
        if not DEBIAN_VERSION.fullmatch(package_version):
            raise Refused(f"line {number}: {package_version!r} is no Debian version")
        if (comma == "") != last:
            raise Refused(f"line {number}: the list's commas are not between its entries")
        pin = name if architecture is None else f"{name}:{architecture}"
        if pin in seen:
            raise Refused(f"line {number}: {pin} is listed twice")
        seen.add(pin)
        pins.append(f"{pin}={package_version}")
    return pins, files


def write(folder, version, epoch):
    """Writes the .buildinfo of the files in FOLDER. It holds nothing of the
    run itself (no date, path, kernel, host or user), which the files do not
    depend on, so that every run writes it the same."""
    files = sorted(os.listdir(folder))
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True)
    native = native.stdout.strip()
    debs = sorted(
        {
            subprocess.run(["dpkg-deb", "--field", os.path.join(folder, name), "Architecture"],
                           capture_output=True, text=True, check=True).stdout.strip()
            for name in files if name.endswith(".deb")
        }
    )
    lines = ["Format: 1.0", "Source: circulo", "Binary: circulo", f"Architecture: {' '.join(['source', *debs])}",
             f"Version: {version}"]
    for algorithm in SUM_LENGTHS:
        lines.append(f"Checksums-{algorithm}:")
        for name in files:
            with open(os.path.join(folder, name), "rb") as file:
                data = file.read()
            lines.append(f" {hashlib.new(algorithm.lower(), data).hexdigest()} {len(data)} {name}")
    lines += ["Build-Origin: Debian", f"Build-Architecture: {native}", "Installed-Build-Depends:"]
    installed = subprocess.run(
        ["dpkg-query", "--show", "--showformat=${db:Status-Abbrev} ${Package} ${Architecture} ${Version}\n"],
        capture_output=True, text=True, check=True).stdout
    pins = sorted(
        f" {name if architecture in (native, 'all') else f'{name}:{architecture}'} (= {package_version})"
        for status, name, architecture, package_version in (line.split() for line in installed.splitlines())
        if status == "ii"
    )
    lines += [pin + "," for pin in pins[:-1]] + pins[-1:]
    lines += ["Environment:", f' SOURCE_DATE_EPOCH="{epoch}"']
    path = os.path.join(folder, f"circulo-{version}.buildinfo")
    with open(path + ".new", "w") as file:
        file.write("\n".join(lines) + "\n")
    os.replace(path + ".new", path)


def main(arguments):
    if len(arguments) == 4 and arguments[0] == "write":
        write(*arguments[1:])
        return
    if len(arguments) != 4 or arguments[0] not in ("pins", "files"):
        sys.exit(__doc__.split("\n\n")[1])
    what, path, version, architectures = arguments
    try:
        pins, files = read(path, version, architectures.split(","))
    except (Refused, OSError) as problem:
        command = os.environ.get("CIRCULO_COMMAND", "buildinfo.py")
        sys.exit(f"{command}: {os.path.basename(path)} is refused: {problem}")
    for line in pins if what == "pins" else (" ".join(entry) for entry in files):
        print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
