# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Keeps what the release root of a release needs, while Debian's mirror
still serves it, so that the release can be made again after the mirror
has moved on: in OUT/debian and OUT/debian-security, laid out as Debian's
mirrors are, Debian's own signed InRelease files, the package indexes they
sign for the release's architectures, and exactly the packages that the
release's .buildinfo pins, with the offered third-party sources' packages.
The suite, the architectures, the files and the offered sources are those
of the plan of the release's own commit (tag vVERSION, else HEAD). Any
static web server serves OUT; nothing in it needs trusting, as apt checks
it all against Debian's keys.

usage: python3 -B release archive-copy DIR OUT
"""

import os
from pathlib import Path

import buildinfo
import common
import debian
import download_copy
import mirror_copy
import source_archive
import sums

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def main(arguments):
    if len(arguments) != 2:
        common.fail("usage: scripts/archive-copy.sh DIR OUT")
    release = Path(os.path.realpath(arguments[0]))
    out = common.new_path(arguments[1])
    common.require_commands("git:git", "python3:python3", "gpgv:gpgv", "apt-get:apt")
    if not os.path.isfile(KEYRING):
        common.fail("Debian's keys were not found: they come with Debian's package debian-archive-keyring")

    with common.scratch(f"{out.name}.", out.parent) as work:
        # The release is read once, into a copy of the run's own, as
        # verify-release.sh reads a download.
        version = download_copy.copied(release, work / "release")
        if version is None:
            common.fail(f"{release} holds no one circulo-VERSION.buildinfo")
        commit = source_archive.ReleaseCommit(version)
        plan = commit.plan()
        sums.check(work / "release", plan, named=str(release))
        try:
            pins, _, _ = buildinfo.read(work / "release" / f"circulo-{version}.buildinfo", version,
                                     plan.architectures())
        except (ValueError, OSError) as problem:
            common.fail(f"circulo-{version}.buildinfo is refused: {problem}")
        mirror, security = debian.mirrors(plan.suite)
        # The suite, its updates and its security updates, as the root's
        # own sources name them.
        suites, security_suites = [plan.suite, f"{plan.suite}-updates"], [f"{plan.suite}-security"]
        print(f"{common.command()}: copying what release {version}'s root needs from {mirror} and {security}:",
              f"the suites {', '.join(suites + security_suites)} of the plan of {commit.described}", flush=True)
        (work / "copy").mkdir()
        print(mirror_copy.copy(pins, plan.offered_sources(), plan.architectures(), work / "copy",
                               [("debian", mirror, suites), ("debian-security", security, security_suites)]))
        # Into OUT itself, whatever has come to be there since.
        common.run(["mv", "--no-clobber", "--no-target-directory", work / "copy", out])
        if (work / "copy").exists():
            common.fail(f"{arguments[1]} came to be there while the copy was made; the copy is not moved there")
    print(f"{common.command()}: the copy is in {out}")
    return 0
