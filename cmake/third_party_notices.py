# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Run as circulo is linked: reads the linker's map of the link to find
every file the program took code from, asks dpkg which Debian package each
came from and which upstream source that package was built from, and writes
what passing the program on asks for:
  --notices     the notices that go with the program: each source, its
                packages, its licences, and its Debian copyright file and the
                licence texts that file points to, quoted whole; for a source
                whose licence asks it (the LGPL), where its source is and how
                to relink the program with a changed copy;
  --components  the same sources as CycloneDX components (a JSON array), for
                the release's bill of materials;
  --sources     one line per source whose source code the release must
                carry: its name and version.
"""

import argparse
import json
import os
import re
import subprocess
import sys
from pathlib import Path

MEMBERS_HEADING = "Archive member included to satisfy reference by file (symbol)"
# Any other heading of the map ends the members' section.
HEADING = re.compile(r"[A-Z][a-z ]+")
MEMBER = re.compile(r"([^ (][^(]*)\(([^)]+)\)")
LOADED = re.compile(r"LOAD (.+\.(?:o|obj))")
LTO_OBJECT = re.compile(r"\.ltrans[0-9]*\.ltrans\.o$")
# "package:arch[, other:arch]: path"; a diversion's lines have no path.
OWNER = re.compile(r"([^ ,:]+(?::[^ ,:]+)?)(?:, [^:]+(?::[^ ,:]+)?)*: (/.*)")
LICENSE_LINE = re.compile(r"([^ ]+) +(yes|no) +([^ ].*)")
BUILT_USING = re.compile(r" *([^ ]+) \(= ([^ )]+)\) *")
COMMON_LICENSE = re.compile(r"/usr/share/common-licenses/[A-Za-z0-9.+_-]*[A-Za-z0-9+]")
PACKAGE_FIELDS = (
    "${Package}\n${Version}\n${Architecture}\n${source:Package}\n${source:Version}\n"
    "${Built-Using}\n${binary:Summary}"
)

NOTICES = """\
Third-party notices for {program}

circulo's own code is under the MIT licence, in the file LICENSE. The
program also holds code of the sources below, which the linker took from
these Debian packages as it built it. Each source's licences are given as
an SPDX expression; its Debian copyright file, and the licence texts that
file points to, are quoted whole after the list.
{summary}{lgpl}{quoted}"""

LGPL = """
The GNU Lesser General Public License
-------------------------------------

This program uses {offered}, linked into it statically, which is free
software under the GNU Lesser General Public License, version 2.1 or later;
the licence's text is quoted below. You may change {offered} and link the
program with your changed copy:

- {offered}'s complete source code, of the version linked, is in
  {sources_archive}, released beside this program.
- circulo's own source code, with which to relink it, is in
  {source_archive}, released beside it too.

To relink, install your changed library into a folder of your own, PREFIX,
unpack {source_archive}, and in its folder run:

    {relink} \\
        -DCMAKE_CXX_FLAGS='-isystem PREFIX/include' \\
        -DCMAKE_EXE_LINKER_FLAGS='-B PREFIX/lib -L PREFIX/lib'
    cmake --build build --target circulo

build/circulo{executable_suffix} is then the program, linked with the library in PREFIX.
"""


class Failure(Exception):
    pass


def read(path):
    # Quoted byte for byte, whatever a file's encoding or line ends.
    return Path(path).read_bytes().decode("utf-8", "surrogateescape")


def write(path, text):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_bytes(text.encode("utf-8", "surrogateescape"))


def purl_version(version):
    """A Debian version as a package URL writes it: its epoch's ":" and its
    "+" percent-encoded; "~", which package URLs never encode, as it is."""
    return version.replace(":", "%3A").replace("+", "%2B")


def linked_files(map_path, binary_dir):
    """The files the link took code from, sorted, each with how many of its
    archive members it pulled in: the members the map's first section lists,
    and the objects it loaded whole, whatever their paths: absolute, relative
    to the build folder the linker ran in, or with spaces. An archive it only
    searched, and a shared library, put nothing into the program. The build
    folder's own objects are circulo's, and so are those that link-time
    optimisation makes of them (NAME.ltrans0.ltrans.o, in a temporary
    folder)."""
    binary_dir = os.path.normpath(os.path.abspath(binary_dir))
    members = {}
    in_members = False
    for line in read(map_path).splitlines():
        if line == MEMBERS_HEADING:
            in_members = True
            continue
        if HEADING.fullmatch(line):
            in_members = False
            continue
        if in_members and (match := MEMBER.match(line)):
            path, member = match.groups()
        elif match := LOADED.fullmatch(line):
            path, member = match.group(1), None
        else:
            continue
        if LTO_OBJECT.search(path):
            continue
        path = os.path.realpath(os.path.normpath(os.path.join(binary_dir, path)))
        if Path(path).is_relative_to(binary_dir):
            continue
        members[path] = members.get(path, 0) + (1 if member else 0)
    if not members:
        raise Failure(f"{map_path} names no file the link took code from")
    return dict(sorted(members.items()))


def files_by_package(linked):
    """What dpkg says of each linked file: each package, sorted, with the
    files of it that the link took code from."""
    search = subprocess.run(
        ["dpkg-query", "--search", *linked],
        capture_output=True,
        encoding="utf-8",
        errors="surrogateescape",
    )
    if search.returncode != 0:
        raise Failure(
            "the link took code from a file of no Debian package, so its licence is unknown: "
            + "; ".join(search.stderr.strip().splitlines())
        )
    files = {}
    for line in search.stdout.splitlines():
        if match := OWNER.fullmatch(line):
            package, path = match.groups()
            name = os.path.basename(path)
            if linked.get(path, 0) > 0:
                name += f" ({linked[path]} members)"
            files.setdefault(package, []).append(name)
    return dict(sorted(files.items()))


def recorded_licenses(path):
    """The licences of each upstream source, as the project records them:
    each source's name with its SPDX expression and whether its source must
    be offered."""
    licenses = {}
    for line in read(path).splitlines():
        if not line or line[0] in "# ":
            continue
        match = LICENSE_LINE.fullmatch(line)
        if not match:
            raise Failure(f"{path}: cannot read the line '{line}'")
        name, offered, expression = match.groups()
        licenses[name] = (expression, offered == "yes")
    return licenses


def packages_by_source(files):
    """Each upstream source, sorted as "name@version", with what the notices
    and the components say of its packages. A package built from another
    source's code (a cross compiler's libraries) names that source in
    Built-Using: the code is that source's."""
    sources = {}
    for package, linked in files.items():
        show = subprocess.run(
            ["dpkg-query", "--show", f"--showformat={PACKAGE_FIELDS}", package],
            capture_output=True,
            encoding="utf-8",
        )
        if show.returncode != 0:
            raise Failure(f"dpkg-query cannot show {package}: {show.stderr.strip()}")
        name, version, architecture, debian_source, debian_source_version, built_using, summary = (
            show.stdout.split("\n", 6)
        )
        description = f"{name} {version} ({architecture}): {summary}"
        if built_using:
            description += f", built by Debian's source {debian_source} {debian_source_version} from"
            built_from = []
            for entry in built_using.split(","):
                match = BUILT_USING.fullmatch(entry)
                if not match:
                    raise Failure(f"{name}'s Built-Using cannot be read: {entry}")
                source, source_version = match.groups()
                built_from.append((source, source_version))
                description += f" {source} {source_version}"
        else:
            built_from = [(debian_source, debian_source_version)]
        notices = f"/usr/share/doc/{name}/copyright"
        if not os.path.exists(notices):
            raise Failure(f"{name} has no {notices}, whose notices the program must carry")
        notices = os.path.realpath(notices)
        for source in built_from:
            of_source = sources.setdefault("@".join(source), {"packages": [], "names": [], "copyrights": []})
            of_source["packages"].append(f"{description}\n      linked: {', '.join(linked)}")
            of_source["names"].append(f"{name} {version} ({architecture})")
            if notices not in of_source["copyrights"]:
                of_source["copyrights"].append(notices)
    return dict(sorted(sources.items()))


def licence_texts(notices):
    """The licence texts that a copyright file only points to, by their real
    paths."""
    texts = []
    for reference in sorted(set(COMMON_LICENSE.findall(read(notices)))):
        if os.path.exists(reference) and os.path.realpath(reference) not in texts:
            texts.append(os.path.realpath(reference))
    return texts


def json_text(value):
    # Quoted by the json module, not by hand: a field may hold any control
    # character, and a JSON string may hold none of them as it is.
    return json.dumps(value, indent=2) + "\n"


def component(name, version, expression, package_names, distro):
    return {
        "type": "library",
        "name": name,
        "version": version,
        "purl": f"pkg:deb/debian/{name}@{purl_version(version)}?arch=source&distro={distro}",
        "licenses": [{"expression": expression}],
        "description": "From Debian's packages " + ", ".join(package_names),
    }


def write_notices(options):
    files = files_by_package(linked_files(options.map, options.binary_dir))
    licenses = recorded_licenses(options.licenses)
    sources = packages_by_source(files)
    codename = re.search(r"^VERSION_CODENAME=(.*)$", read("/etc/os-release"), re.MULTILINE)
    distro = codename.group(1) if codename else ""

    summary = quoted = source_lines = ""
    quoted_files = []
    components = []
    offered = []
    for source, of_source in sources.items():
        name, version = source.split("@")
        if name not in licenses:
            raise Failure(
                f"the link took code from Debian's source {name} {version}, which "
                "packaging/third-party-licenses does not name: add its licences there"
            )
        expression, offer = licenses[name]
        packages = "\n    ".join(of_source["packages"])
        summary += f"\n{name} {version}\n  licences: {expression}\n  from Debian's packages:\n    {packages}\n"
        if offer:
            offered.append(name)
            source_lines += f"{name} {version}\n"
        for notices in of_source["copyrights"]:
            summary += f"  notices: {notices}, quoted below\n"
            if notices in quoted_files:
                continue
            quoted_files.append(notices)
            quoted += f"\n\n==== {notices} ({name})\n\n{read(notices)}"
            for text in licence_texts(notices):
                if text not in quoted_files:
                    quoted_files.append(text)
                    quoted += f"\n\n==== {text}\n\n{read(text)}"
        components.append(component(name, version, expression, of_source["names"], distro))

    lgpl = ""
    if offered:
        lgpl = LGPL.format(
            offered=", ".join(offered),
            sources_archive=options.sources_archive,
            source_archive=options.source_archive,
            relink=options.relink.replace(" -D", " \\\n        -D"),
            executable_suffix=options.executable_suffix,
        )
    write(options.notices, NOTICES.format(program=options.program, summary=summary, lgpl=lgpl, quoted=quoted))
    write(options.components, json_text(components))
    write(options.sources, source_lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option, meaning in [
        ("map", "the linker's map of the link"),
        ("binary-dir", "the build folder, whose own objects are circulo's"),
        ("licenses", "packaging/third-party-licenses"),
        ("program", "what the notices call the program"),
        ("relink", "the configure command that builds the program"),
        ("source-archive", "the release file with circulo's source"),
        ("sources-archive", "the release file with the third-party sources"),
        ("notices", "the notices written"),
        ("components", "the components written"),
        ("sources", "the sources written"),
    ]:
        parser.add_argument(f"--{option}", required=True, help=meaning)
    parser.add_argument("--executable-suffix", default="", help="the program's file name's ending")
    options = parser.parse_args()
    try:
        write_notices(options)
    except Failure as failure:
        sys.exit(f"circulo: {failure}")
    except OSError as problem:
        sys.exit(f"circulo: {problem.filename}: {problem.strerror}")


if __name__ == "__main__":
    main()
