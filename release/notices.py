# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Reads the linker's map of circulo's link, and asks dpkg where each file it
took code from came from, to write the program's third-party notices, their
sources as CycloneDX components, and the sources whose code the release must
carry; each source's licences are the release's plan's. The build runs it
as the job `notices`, its messages naming the program, "circulo: ..."."""

import argparse
import json
import os
import re
import subprocess
from pathlib import Path

import common
import plan
from bill_of_materials import purl_version

MEMBERS_HEADING = "Archive member included to satisfy reference by file (symbol)"
# Any other heading of the map ends the members' section.
HEADING = re.compile(r"[A-Z][a-z ]+")
MEMBER = re.compile(r"([^ (][^(]*)\(([^)]+)\)")
LOADED = re.compile(r"LOAD (.+\.(?:o|obj))")
LTO_OBJECT = re.compile(r"\.ltrans[0-9]*\.ltrans\.o$")
# A diversion's lines have no package.
OWNER = re.compile(r"([^ ,:]+(?::[^ ,:]+)?)(?:, [^:]+(?::[^ ,:]+)?)*: (/.*)")
BUILT_USING = re.compile(r"([^ ,]+) \(= ([^ )]+)\)")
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
  {sources_tar}, released beside this program.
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


def read(path):
    # Quoted byte for byte, whatever a file's encoding or line ends.
    return Path(path).read_bytes().decode("utf-8", "surrogateescape")


def write(path, text):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_bytes(text.encode("utf-8", "surrogateescape"))


def linked_files(map_path, binary_dir):
    # An archive only searched, or a shared library, put nothing in the
    # program; the build folder's objects, and those link-time optimisation
    # makes of them elsewhere, are circulo's own.
    binary_dir = os.path.abspath(binary_dir)
    members = {}
    in_members = False
    for line in read(map_path).splitlines():
        if line == MEMBERS_HEADING or HEADING.fullmatch(line):
            in_members = line == MEMBERS_HEADING
        elif match := (in_members and MEMBER.match(line)) or LOADED.fullmatch(line):
            # A relative path is the build folder's, where the linker ran.
            path = os.path.realpath(os.path.normpath(os.path.join(binary_dir, match.group(1))))
            if not LTO_OBJECT.search(match.group(1)) and not Path(path).is_relative_to(binary_dir):
                members[path] = members.get(path, 0) + (match.re is MEMBER)
    if not members:
        common.fail(f"{map_path} names no file the link took code from")
    return dict(sorted(members.items()))


def files_by_package(linked):
    search = subprocess.run(["dpkg-query", "--search", *linked], capture_output=True, encoding="utf-8",
                            errors="surrogateescape")
    if search.returncode != 0:
        common.fail("the link took code from a file of no Debian package, so its licence is unknown:",
                    "; ".join(search.stderr.strip().splitlines()))
    files = {}
    for line in search.stdout.splitlines():
        if match := OWNER.fullmatch(line):
            package, path = match.groups()
            count = linked.get(path, 0)
            files.setdefault(package, []).append(os.path.basename(path) + (f" ({count} members)" if count else ""))
    return dict(sorted(files.items()))


def packages_by_source(files):
    sources = {}
    for package, linked in files.items():
        show = subprocess.run(["dpkg-query", "--show", f"--showformat={PACKAGE_FIELDS}", package],
                              capture_output=True, encoding="utf-8", check=True)
        name, version, architecture, source, source_version, built_using, summary = show.stdout.split("\n", 6)
        description = f"{name} {version} ({architecture}): {summary}"
        # A package built of another source's code (a cross compiler's
        # libraries) names it in Built-Using: the code is that source's.
        built_from = BUILT_USING.findall(built_using) or [(source, source_version)]
        if built_using:
            description += f", built by Debian's source {source} {source_version} from"
            description += "".join(f" {other} {other_version}" for other, other_version in built_from)
        copyright_file = os.path.realpath(f"/usr/share/doc/{name}/copyright")
        for built in built_from:
            package_lines, package_names, copyrights = sources.setdefault("@".join(built), ([], [], []))
            package_lines.append(f"{description}\n      linked: {', '.join(linked)}")
            package_names.append(f"{name} {version} ({architecture})")
            if copyright_file not in copyrights:
                copyrights.append(copyright_file)
    return dict(sorted(sources.items()))


def json_text(value):
    # The json module escapes the control characters a field may hold.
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
    sources = packages_by_source(files_by_package(linked_files(options.map, options.binary_dir)))
    try:
        licenses = plan.from_tree(options.tree).licences()
    except plan.PlanError as error:
        common.fail(str(error))
    distro = re.search(r"^VERSION_CODENAME=(.*)$", read("/etc/os-release"), re.MULTILINE).group(1)
    summary = source_lines = ""
    quoted = {}
    components = []
    offered = []
    for source, (package_lines, package_names, copyrights) in sources.items():
        name, version = source.split("@")
        if name not in licenses:
            common.fail(f"the link took code from Debian's source {name} {version}, which the release's plan,",
                        f"{plan.PLAN}, does not name: add its licences there")
        expression, offer = licenses[name]
        summary += f"\n{name} {version}\n  licences: {expression}\n  from Debian's packages:\n    "
        summary += "\n    ".join(package_lines) + "\n"
        if offer:
            offered.append(name)
            source_lines += f"{name} {version}\n"
        for copyright_file in copyrights:
            summary += f"  notices: {copyright_file}, quoted below\n"
            if copyright_file not in quoted:
                quoted[copyright_file] = f"{copyright_file} ({name})"
                for text in sorted(set(COMMON_LICENSE.findall(read(copyright_file)))):
                    if os.path.exists(text):
                        text = os.path.realpath(text)
                        quoted.setdefault(text, text)
        components.append(component(name, version, expression, package_names, distro))
    relink = options.relink.replace(" -D", " \\\n        -D")
    lgpl = LGPL.format_map(vars(options) | {"offered": ", ".join(offered), "relink": relink}) if offered else ""
    quoted = "".join(f"\n\n==== {heading}\n\n{read(path)}" for path, heading in quoted.items())
    write(options.notices, NOTICES.format(program=options.program, summary=summary, lgpl=lgpl, quoted=quoted))
    write(options.components, json_text(components))
    write(options.sources, source_lines)


def main(arguments):
    parser = argparse.ArgumentParser(prog="release notices", description=__doc__)
    for option in ("map", "binary-dir", "tree", "program", "relink", "source-archive", "sources-tar",
                   "notices", "components", "sources"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--executable-suffix", default="")
    options = parser.parse_args(arguments)
    try:
        write_notices(options)
    except OSError as problem:
        common.fail(f"{problem.filename}: {problem.strerror}")
    return 0
