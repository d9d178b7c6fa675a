# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks a release before it is published, each file as its users will
meet it: that the folder holds the release whole, then each file by the
check of its kind (check_file.py): every target's file of the plan (a
tarball, the zip, a Debian package, which is also installed in a clean
root), the source archive, the third-party sources, the bill of materials
and the .buildinfo. Stops at the first that fails.

usage: python3 -B release check [FOLDER]
  FOLDER is dist/ by default. Run as root (piuparts works in a chroot),
  with CycloneDX's validator installed (scripts/install-tools.sh)."""

import os
from pathlib import Path

import check_file
import common
import sums


def main(arguments):
    if len(arguments) > 1 or (arguments and arguments[0].startswith("-")):
        common.fail("usage: scripts/check-release.sh [FOLDER]")
    release = Path(os.path.realpath(arguments[0] if arguments else "dist"))
    if os.geteuid() != 0:
        common.fail("run as root: piuparts installs the Debian package in a chroot")
    facts = check_file.the_plan()
    # That the folder holds one release whole, each file matching
    # SHA256SUMS and of mode 0644, before any file is opened as its kind.
    version = sums.check(release, facts, published=True)
    print(f"{release}: release {version}, whole, each file matching SHA256SUMS", flush=True)
    with check_file.Checking() as checking:
        for target in facts.targets:
            checking.file(release / target.file_name(version), facts)
            if target.kind == "deb":
                checking.file(release / target.file_name(version), facts, install=True)
        for ending in (".tar.gz", "-third-party-sources.tar", ".cdx.json", ".buildinfo"):
            checking.file(release / f"circulo-{version}{ending}", facts)
    print(f"every file of {release} is as it should be", flush=True)
    return 0
