# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""circulo's release program: one job a subcommand, each one that a
maintainer may run alone. The commands that people run (scripts/cut-release.sh,
scripts/dist.sh, scripts/verify-release.sh, scripts/archive-copy.sh,
scripts/check-release.sh, scripts/sign-release.sh, scripts/check-signatures.sh)
each call one of these.

usage: python3 -B release JOB [ARGUMENT...]
"""

import importlib
import sys
from pathlib import Path

# The modules of the program import each other by name.
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.dont_write_bytecode = True

import common  # noqa: E402

# Each job, and the module whose main(arguments) does it.
JOBS = {
    "build": "build",
    "plan": "plan",
    "notices": "notices",
    "root": "root",
    "sources": "debian",
    "source-archive": "source_archive",
    "sums": "sums",
    "cut": "cut",
    "dist": "dist",
    "verify": "verify",
    "archive-copy": "keep",
    "check": "check",
    "sign": "sign_release",
    "check-signatures": "check_signatures",
    "check-file": "check_file",
    "bom-validator": "bom_validator",
}


def main(arguments):
    if not arguments or arguments[0] not in JOBS:
        common.fail(f"usage: python3 -B release JOB [ARGUMENT...], JOB one of {', '.join(JOBS)}")
    return importlib.import_module(JOBS[arguments[0]]).main(arguments[1:])


common.main(main, sys.argv[1:])
