# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Makes a doctored release consistent again, as whoever doctored it would:
the SHA-256 of each file in the bill of materials, the sizes and checksums
in the .buildinfo, and SHA256SUMS, each rewritten to match the files
(SHA256SUMS.sig, a signature made after SHA256SUMS, is left as it is).

usage: reseal.py DIR
"""

import hashlib
import json
import os
import re
import sys


def digest(path, algorithm):
    with open(path, "rb") as file:
        return hashlib.new(algorithm, file.read()).hexdigest()


def main(folder):
    names = sorted(os.listdir(folder))
    bom = next(name for name in names if name.endswith(".cdx.json"))
    buildinfo = next(name for name in names if name.endswith(".buildinfo"))

    lines = []
    algorithm = None
    with open(os.path.join(folder, buildinfo)) as file:
        for line in file:
            match = re.match(r"Checksums-(\w+):", line)
            if match:
                algorithm = match.group(1).lower()
            elif not line.startswith(" "):
                algorithm = None
            elif algorithm:
                name = line.split()[2]
                path = os.path.join(folder, name)
                line = f" {digest(path, algorithm)} {os.path.getsize(path)} {name}\n"
            lines.append(line)
    with open(os.path.join(folder, buildinfo), "w") as file:
        file.writelines(lines)

    with open(os.path.join(folder, bom)) as file:
        document = json.load(file)
    for component in document["components"]:
        component["hashes"] = [{"alg": "SHA-256", "content": digest(os.path.join(folder, component["name"]), "sha256")}]
    with open(os.path.join(folder, bom), "w") as file:
        json.dump(document, file)

    with open(os.path.join(folder, "SHA256SUMS"), "w") as file:
        for name in names:
            if name not in ("SHA256SUMS", "SHA256SUMS.sig"):
                file.write(f"{digest(os.path.join(folder, name), 'sha256')}  {name}\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    main(sys.argv[1])
