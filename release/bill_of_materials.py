# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Writes the release's CycloneDX bill of materials: each file of the
release folder, by name and SHA-256, and what it holds."""

import hashlib
import json
import os
import subprocess
import tarfile
import time
from pathlib import Path

MIT = [{"license": {"id": "MIT"}}]


def purl_version(version):
    # Package URLs percent-encode an epoch's ":" and a "+", but never a "~".
    return version.replace(":", "%3A").replace("+", "%2B")


def json_text(bom):
    # The json module escapes the control characters a field may hold.
    return json.dumps(bom, indent=2, sort_keys=True) + "\n"


def circulo(ref, version, **held):
    return {"type": "application", "bom-ref": ref, "name": "circulo", "version": version, "licenses": MIT, **held}


def file(ref, name, digest, **fields):
    return {"type": "file", "bom-ref": ref, "name": name, "hashes": [{"alg": "SHA-256", "content": digest}], **fields}


def debian_packages(path):
    held = []
    with tarfile.open(path) as archive:
        for member in sorted((m for m in archive if m.isfile() and m.name.endswith(".deb")), key=lambda m: m.name):
            with archive.extractfile(member) as packed:
                content = packed.read()
            show = subprocess.run(["dpkg-deb", "--show", "--showformat=${Package}\n${Version}\n${Architecture}", "-"],
                                  input=content, stdout=subprocess.PIPE, check=True)
            package, version, architecture = show.stdout.decode("utf-8").split("\n")
            deb = os.path.basename(member.name)
            held.append(file(f"{os.path.basename(path)}#{deb}", deb, hashlib.sha256(content).hexdigest(),
                             version=version,
                             purl=f"pkg:deb/debian/{package}@{purl_version(version)}?arch={architecture}"))
    return held


def released_file(path, version, components_json=None):
    name = os.path.basename(path)
    if components_json:
        sources = json.loads(Path(components_json).read_text(encoding="utf-8"))
        for source in sources:
            source["bom-ref"] = f"{name}#circulo/{source['name']}"
        description = "circulo, with what its program holds"
        held = [circulo(f"{name}#circulo", version, components=sources)]
    elif name.endswith("-third-party-sources.tar"):
        description = "The source code that the licences of the programs' libraries ask for"
        held = debian_packages(path)
    elif name.endswith(".buildinfo"):
        description, held = "The record of the build: the other files, and every package it was made with", []
    elif name.endswith(".tar.gz"):
        description, held = "circulo's source code", [circulo(f"{name}#circulo", version)]
    else:
        raise ValueError(f"{name}: the bill of materials does not know this release file")
    with open(path, "rb") as released:
        digest = hashlib.file_digest(released, "sha256").hexdigest()
    return file(name, name, digest, description=description, components=held)


def bill(folder, output, version, programs, epoch):
    files = [released_file(os.path.join(folder, name), version, listed) for name, listed in programs.items()]
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name not in programs and name not in (output, "SHA256SUMS") and not os.path.isdir(path):
            files.append(released_file(path, version))
    timestamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    metadata = {"timestamp": timestamp, "component": circulo("circulo", version)}
    return {"bomFormat": "CycloneDX", "specVersion": "1.6", "version": 1, "metadata": metadata, "components": files}
