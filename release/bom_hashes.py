# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Holds every SHA-256 of a release's bill of materials to the file it
names: each release file (but the bill itself, SHA256SUMS and its
signature, SHA256SUMS.sig, which are made after it) named once,
at the top, by its own; and each component named inside one of them, by the
member of that file that it is.

usage: bom_hashes.py BOM
"""

import hashlib
import json
import os
import sys

# The checks run in a checkout that they leave as they found it.
sys.dont_write_bytecode = True
from members import Raw, Refused, Unpacked, tar_members


def no_constant(name):
    """JSON has no NaN or Infinity, which Python's reader takes and others
    refuse or read otherwise."""
    raise ValueError(f"it holds {name}, which is no JSON")


def unique_keys(pairs):
    """An object's keys and values, each key once: JSON readers keep either
    a repeated key's first value or its last, so a bill read by one says
    other than read by another."""
    keys = [key for key, _ in pairs]
    if twice := sorted({key for key in keys if keys.count(key) > 1}):
        raise ValueError(f"it gives the key {json.dumps(twice[0])} twice in one object")
    return dict(pairs)


def hash_of(component, where):
    hashes = component.get("hashes")
    if hashes is not None and not (isinstance(hashes, list) and len(hashes) == 1 and hashes[0].get("alg") == "SHA-256"):
        raise ValueError(f"{where} has other hashes than one SHA-256")
    return None if hashes is None else hashes[0].get("content")


def hashed_inside(component, where):
    """The hash, name and path of each component under COMPONENT that gives a hash."""
    for child in component.get("components", []):
        path = f"{where} > {child.get('name')}"
        if (digest := hash_of(child, path)) is not None:
            yield digest, child.get("name"), path
        yield from hashed_inside(child, path)


def check(path):
    folder = os.path.dirname(os.path.abspath(path))
    with open(path, encoding="utf-8") as file:
        bom = json.load(file, object_pairs_hook=unique_keys, parse_constant=no_constant)
    released = sorted(set(os.listdir(folder)) - {os.path.basename(path), "SHA256SUMS", "SHA256SUMS.sig"})
    named = sorted(component.get("name") for component in bom.get("components", []))
    if named != released:
        raise ValueError(f"it names {named}, not the release's files {released}")
    for component in bom["components"]:
        name = component["name"]
        with open(os.path.join(folder, name), "rb") as file:
            if hash_of(component, name) != hashlib.file_digest(file, "sha256").hexdigest():
                raise ValueError(f"its SHA-256 of {name} is not that file's")
        if not (inside := list(hashed_inside(component, name))):
            continue
        if not name.endswith(".tar"):
            raise ValueError(f"it gives hashes inside {name}, which holds no members to check them by")
        # The members as the third-party sources' check reads them, one
        # reading of the tar.
        digests = {}
        with open(os.path.join(folder, name), "rb") as file:
            size = os.fstat(file.fileno()).st_size
            for member, data in tar_members(Unpacked(Raw(file, size), size)):
                if member.kind == "f":
                    digest = hashlib.sha256()
                    for piece in data():
                        digest.update(piece)
                    digests[os.path.basename(member.name.decode("utf-8", "replace"))] = digest.hexdigest()
        for digest, member, where in inside:
            if member not in digests:
                raise ValueError(f"{where}: {name} holds no such member")
            if digest != digests[member]:
                raise ValueError(f"its SHA-256 of {where} is not that member's")


def main(arguments):
    if len(arguments) != 1:
        sys.exit(__doc__.split("\n\n")[1])
    try:
        check(arguments[0])
    except (OSError, ValueError, KeyError, TypeError, AttributeError, RecursionError, Refused) as problem:
        sys.exit(f"{os.path.basename(arguments[0])}: {problem}")


if __name__ == "__main__":
    main(sys.argv[1:])
