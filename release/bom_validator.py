# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""CycloneDX's validator (scripts/bom-validator/validate.js, with the npm
modules its package-lock.json fixes), as scripts/install-tools.sh installs
it once: in a folder of its own for each package-lock.json, by its SHA-256,
so that a checkout whose lock has moved on finds no validator rather than
another one's modules.

usage: python3 -B release bom-validator [BOM...]
  validates each bill of materials BOM; given none, tells where the
  validator is installed, or fails, saying how to install it."""

import shutil
from pathlib import Path

import common

SOURCE = common.TOP / "scripts/bom-validator"
INSTALLED = Path("/usr/local/lib/circulo")


def modules():
    """The folder of the installed validator's node_modules, for this
    checkout's package-lock.json."""
    installed = INSTALLED / f"bom-validator-{common.sha256(SOURCE / 'package-lock.json')}"
    if not (installed / "node_modules").is_dir():
        common.fail("CycloneDX's validator is not installed for this checkout's",
                    f"scripts/bom-validator/package-lock.json (in {installed}): run scripts/install-tools.sh")
    return installed / "node_modules"


def validate(paths):
    """Runs the validator on each bill of materials of PATHS: whether each
    is valid, as validate.js says (naming what is wrong on standard error)."""
    found = modules()
    common.require_commands("node:nodejs")
    # validate.js runs from a copy of its own, where no node_modules of the
    # checkout's is found before the installed one.
    with common.scratch("bom-validator.") as folder:
        shutil.copy(SOURCE / "validate.js", folder)
        return common.run(["node", folder / "validate.js", *paths], check=False,
                          env={"NODE_PATH": found}).returncode == 0


def main(arguments):
    if not arguments:
        print(modules().parent)
        return 0
    if any(argument.startswith("-") for argument in arguments):
        common.fail("usage: python3 -B release bom-validator [BOM...]")
    return 0 if validate(arguments) else 1
