# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Writes the release's bill of materials, in CycloneDX JSON: every file of
the release in DIR, by name and SHA-256, and what each holds:
  - a program's release file: circulo, and in it the third-party sources
    its link took code from, as its build's third-party/components.json
    lists them (the same data its notices give);
  - the third-party sources file: each Debian package in it;
  - circulo's source archive: circulo's own source;
  - the .buildinfo: the record of how the release was built.
The timestamp is SOURCE_DATE_EPOCH's, so that the same files give the same
bytes.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tarfile
import time

MIT = [{"license": {"id": "MIT"}}]


def purl_version(version):
    """A Debian version as a package URL writes it: its epoch's ":" and its
    "+" percent-encoded; "~", which package URLs never encode, as it is."""
    return version.replace(":", "%3A").replace("+", "%2B")


def cmake_json(value, indent=""):
    """VALUE as JSON laid out as CMake's string(JSON) writes it, so that a
    release has the bytes it had when CMake wrote its bill: keys sorted,
    "key" : value, each object and long array opened on a line of its own."""
    inner = indent + "  "
    if isinstance(value, dict) and value:
        members = [f"\n{inner}{json.dumps(key)} : {opened(value[key], inner)}" for key in sorted(value)]
        return "{" + ",".join(members) + f"\n{indent}}}"
    if isinstance(value, list) and value:
        items = [cmake_json(item, inner) for item in value]
        if not on_own_line(value):
            return "[ " + ", ".join(items) + " ]"
        return "[" + ",".join(f"\n{inner}{item}" for item in items) + f"\n{indent}]"
    return json.dumps(value)


def on_own_line(value):
    """Whether CMake's writer opens VALUE on a line of its own: a non-empty
    object, or an array that holds one or is too long for one line."""
    if isinstance(value, dict):
        return bool(value)
    if not isinstance(value, list) or not value:
        return False
    if any(isinstance(item, (dict, list)) and item for item in value):
        return True
    length = 2 * len(value) + 2 + sum(len(cmake_json(item)) for item in value)
    return len(value) * 3 >= 74 or length >= 74


def opened(value, indent):
    text = cmake_json(value, indent)
    return f"\n{indent}{text}" if on_own_line(value) else text


def sha256(file):
    digest = hashlib.sha256()
    for block in iter(lambda: file.read(1 << 20), b""):
        digest.update(block)
    return digest.hexdigest()


def file_component(path, description, held):
    """A release file's component: its name, its SHA-256, and what it holds."""
    name = os.path.basename(path)
    with open(path, "rb") as file:
        digest = sha256(file)
    return {
        "type": "file",
        "bom-ref": name,
        "name": name,
        "description": description,
        "hashes": [{"alg": "SHA-256", "content": digest}],
        "components": held,
    }


def circulo(ref, version, components=None):
    """circulo's own code, as the component REF, holding COMPONENTS if any."""
    held = {"type": "application", "bom-ref": ref, "name": "circulo", "version": version, "licenses": MIT}
    if components is not None:
        held["components"] = components
    return held


def program(path, version, components_json):
    name = os.path.basename(path)
    with open(components_json, encoding="utf-8") as file:
        third_party = json.load(file)
    # Each component's reference says where in the release it is.
    for source in third_party:
        source["bom-ref"] = f"{name}#circulo/{source['name']}"
    held = [circulo(f"{name}#circulo", version, third_party)]
    return file_component(path, "circulo, with what its program holds", held)


def debian_packages(path):
    """Each Debian package in a tar, as dpkg-deb reads it."""
    name = os.path.basename(path)
    held = []
    with tarfile.open(path) as archive:
        debs = sorted((m for m in archive if m.isfile() and m.name.endswith(".deb")), key=lambda m: m.name)
        for member in debs:
            with archive.extractfile(member) as packed:
                content = packed.read()
            show = subprocess.run(
                ["dpkg-deb", "--show", "--showformat=${Package}\n${Version}\n${Architecture}", "-"],
                input=content,
                stdout=subprocess.PIPE,
                check=True,
            )
            package, version, architecture = show.stdout.decode("utf-8").split("\n")
            deb_name = os.path.basename(member.name)
            held.append(
                {
                    "type": "file",
                    "bom-ref": f"{name}#{deb_name}",
                    "name": deb_name,
                    "version": version,
                    "purl": f"pkg:deb/debian/{package}@{purl_version(version)}?arch={architecture}",
                    "hashes": [{"alg": "SHA-256", "content": hashlib.sha256(content).hexdigest()}],
                }
            )
    return held


def released_file(path, version):
    """The component of a release file that holds no program."""
    name = os.path.basename(path)
    if name.endswith("-third-party-sources.tar"):
        return file_component(
            path, "The source code that the licences of the programs' libraries ask for", debian_packages(path)
        )
    if name.endswith(".buildinfo"):
        return file_component(
            path, "The record of the build: the other files, and every package it was made with", []
        )
    if name.endswith(".tar.gz"):
        return file_component(path, "circulo's source code", [circulo(f"{name}#circulo", version)])
    raise ValueError(f"{name}: the bill of materials does not know this release file")


def bill(folder, output, version, programs, epoch):
    files = [program(os.path.join(folder, name), version, listed) for name, listed in programs.items()]
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name in programs or name in (output, "SHA256SUMS") or os.path.isdir(path):
            continue
        files.append(released_file(path, version))
    return {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "component": circulo("circulo", version),
        },
        "components": files,
    }


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--dir", required=True, help="the release folder")
    parser.add_argument("--output", required=True, help="the name of the file written in DIR")
    parser.add_argument("--version", required=True, help="circulo's version")
    parser.add_argument(
        "--program",
        action="append",
        default=[],
        metavar="FILE=COMPONENTS_JSON",
        help="a release file with a program, and its build's components.json; once for each",
    )
    options = parser.parse_args()
    programs = dict(entry.split("=", 1) for entry in options.program if "=" in entry)
    if len(programs) != len(options.program):
        parser.error("each --program is FILE=COMPONENTS_JSON")
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        parser.error("SOURCE_DATE_EPOCH must be set, to a count of seconds")
    folder = os.path.realpath(options.dir)
    try:
        bom = bill(folder, options.output, options.version, programs, int(epoch))
    except (OSError, ValueError, KeyError, TypeError, tarfile.TarError, subprocess.CalledProcessError) as problem:
        sys.exit(f"bill_of_materials.py: {problem}")
    with open(os.path.join(folder, options.output), "w", encoding="utf-8") as file:
        file.write(cmake_json(bom) + "\n")


if __name__ == "__main__":
    main()
