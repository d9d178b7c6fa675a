# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Makes a release in dist/: the source archive of HEAD (or the one given),
and from it, in a fresh Debian root made for the purpose, every other
release file, each program tested, with the third-party sources, the
.buildinfo, the bill of materials and SHA256SUMS. The same commit gives
the same bytes on any machine. dist/ is replaced only once every file is
made and SHA256SUMS matches them: a run that fails, or is ended by a
signal, leaves the last release as it was, and two runs at once each leave
a whole release.

usage: python3 -B release dist [--unreleased] [--source-archive FILE]
  In a git checkout the source archive is made from HEAD; in a tree
  unpacked from one, --source-archive names that archive, which the
  release must carry. A version names one set of bytes: while CHANGELOG.md
  has changes under "Unreleased", it stops, as they are no version's yet,
  unless --unreleased makes a trial of the release, not to be published,
  in dist-trial/: dist/ only ever holds a release of a cut version.
"""

import contextlib
import fcntl
import os
import re
import tempfile
from pathlib import Path

import common
import plan as plans
import root
import source_archive as sources
import sums

RELEASE, TRIAL = "dist", "dist-trial"


@contextlib.contextmanager
def build_log(prefix):
    """A log for the build's output, in TMPDIR: removed where the run
    succeeds or a signal ends it, or it fails before anything is written
    to it (as where an archive given cannot be copied), else kept, and
    told, where it fails."""
    descriptor, log = tempfile.mkstemp(prefix=prefix, suffix=".log")
    os.close(descriptor)
    try:
        yield Path(log)
    except common.Failure:
        if os.path.getsize(log):
            common.say(f"the build's output is kept in {log}")
            raise
        os.unlink(log)
        raise
    except BaseException:
        os.unlink(log)
        raise
    os.unlink(log)


def has_unreleased_changes(changelog):
    """Whether CHANGELOG.md's first heading is "## Unreleased" with any
    line but blank ones before the next heading."""
    headings = re.split(r"^## ", changelog, flags=re.MULTILINE)[1:]
    if not headings:
        return False
    title, _, notes = headings[0].partition("\n")
    return title.strip() == "Unreleased" and bool(notes.strip())


def replace(folder, made):
    """Puts MADE in the place of FOLDER, one run at a time, whole; the
    names of the files it holds, read before another run may replace it."""
    top = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
    try:
        # A wait for another run is one that a signal ends.
        fcntl.flock(top, fcntl.LOCK_EX)
        previous = Path(tempfile.mkdtemp(prefix="dist.old.", dir="."))
        try:
            if os.path.isdir(folder):
                os.rename(folder, previous / folder)
            os.rename(made, folder)
            return sorted(os.listdir(folder))
        finally:
            common.remove_tree(previous)
    finally:
        os.close(top)


def main(arguments):
    usage = "usage: scripts/dist.sh [--unreleased] [--source-archive FILE]"
    given, unreleased = None, False
    while arguments:
        if arguments[0] == "--unreleased":
            unreleased, arguments = True, arguments[1:]
        elif arguments[0] == "--source-archive":
            if len(arguments) < 2:
                common.fail(usage)
            given = Path(os.path.realpath(arguments[1]))
            if not given.is_file():
                common.fail(f"{arguments[1]}: no such file")
            arguments = arguments[2:]
        else:
            common.fail(usage)

    os.chdir(common.TOP)
    common.require_commands("mmdebstrap:mmdebstrap")
    if Path(".git").exists():
        if given:
            common.fail("in a git checkout the source archive is made from HEAD, not given")
        common.require_commands("git:git")
    elif not given:
        # The programs' notices promise the source archive beside them.
        common.fail("this tree is no git checkout: give the source archive it was unpacked from,",
                    "with --source-archive FILE, for the release to carry it")
    try:
        version = plans.version_of_tree(common.TOP)
    except plans.PlanError as error:
        common.fail(str(error))
    # Every release carries its changes' notes: without them, whether any
    # are unreleased cannot be told, and the release would lack them.
    try:
        changelog = Path("CHANGELOG.md").read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as error:
        common.fail(f"CHANGELOG.md cannot be read: {getattr(error, 'strerror', None) or error}")
    trial = ""
    if has_unreleased_changes(changelog):
        if not unreleased:
            common.fail(f'CHANGELOG.md has changes since {version} under "Unreleased": cut a version first',
                        "(HACKING.md: Making a release), or make a trial, not to be published, with --unreleased")
        trial = "a trial (with CHANGELOG.md's unreleased changes) of "
    elif unreleased:
        trial = "a trial of "
    folder = TRIAL if unreleased else RELEASE

    with common.scratch("dist.new.", ".") as staging:
        os.chmod(staging, 0o755)
        if given:
            source_archive, made_from = given, given.name
        else:
            git = sources.git()
            if common.output([*git, "status", "--porcelain", "--untracked-files=no"]):
                common.say("the checkout has uncommitted changes; the release is of HEAD")
            source_archive = staging / f"circulo-{version}.tar.gz"
            sources.write(version, source_archive)
            made_from = f"HEAD ({common.output([*git, 'rev-parse', '--short', 'HEAD']).strip()})"
        try:
            _, plan = plans.from_source_archive(source_archive)
        except plans.PlanError as error:
            common.fail(str(error))
        with build_log("circulo-dist.") as log, common.settled():
            print(f"{common.command()}: making {trial}release {version} of {made_from} in a fresh Debian",
                  f"{plan.suite} root, then every file in it, each program tested; it takes a few minutes and",
                  f"about 4 GB in {tempfile.gettempdir()}. The build's output goes to {log}", flush=True)
            root.make(source_archive, staging / "release", log)
            sums.check(staging / "release", plan, published=True)
        names = replace(folder, staging / "release")
    for name in names:
        print(f"made: {name}")
    if unreleased:
        print(f"{common.command()}: {trial}release {version}, not to be published, is in {folder}/;",
              "dist/ is left as it was")
    else:
        print(f"{common.command()}: the release is in {folder}/")
    return 0
