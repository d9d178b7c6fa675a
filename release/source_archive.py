# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Writes circulo's source archive: every file that a commit holds, under
one top folder circulo-VERSION/, each dated by the commit, in git's own
order and with fixed modes. git archive also writes the commit's time into
cmake/ReleaseInfo.cmake (export-subst in .gitattributes), so that the
unpacked tree dates its release files without a repository.

The archive is the commit's alone: it is written from an empty bare
repository that borrows this one's objects, with no settings but its own,
so that nothing of this checkout's attributes (.git/info/attributes),
filters, line ends or umask, nor the user's or the system's, changes a
byte of it, whoever owns the checkout.

usage: python3 -B release source-archive VERSION FILE [COMMIT]
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

import common
import plan as plans

# Neither the user's nor the system's settings or attributes reach git.
ISOLATED = {"GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_ATTR_NOSYSTEM": "1"}


def git(top=common.TOP):
    """git on the checkout at TOP, which it reads only when told that it is
    safe where another user owns it."""
    return ["git", "-C", str(top), "-c", f"safe.directory={top}"]


def commit_id(commit, top=common.TOP):
    """The full id of COMMIT, or None where it is no commit here."""
    found = subprocess.run([*git(top), "rev-parse", "--verify", "--quiet", f"{commit}^{{commit}}"],
                           capture_output=True, text=True, env={**os.environ, **ISOLATED})
    return found.stdout.strip() if found.returncode == 0 else None


class ReleaseCommit:
    """The commit that release VERSION is made from: the one tagged
    vVERSION or, where this repository has no such tag, HEAD."""

    def __init__(self, version):
        self.version = version
        self.id = commit_id(f"refs/tags/v{version}")
        self.tagged = self.id is not None
        if self.tagged:
            self.described = f"the commit tagged v{version}"
        else:
            self.id = commit_id("HEAD")
            if self.id is None:
                common.fail(f"{common.TOP} is no clone of circulo's repository, where the release's plan is read:",
                            "git clone it, and run the clone's scripts (from any folder)")
            self.described = f"HEAD, as this repository has no tag v{version}"

    def plan(self):
        """The plan of the commit, for the release's files, architectures,
        suite and offered sources: a checkout newer than the release may
        have other ones."""
        try:
            return plans.from_commit(git(), self.id, self.described)
        except plans.PlanError as error:
            common.fail(str(error))


def write(version, file, commit="HEAD", top=common.TOP):
    common.require_commands("git:git", "gzip:gzip")
    file = Path(os.path.abspath(file))
    identifier = commit_id(commit, top)
    if identifier is None:
        common.fail(f"{commit} is no commit of this repository")
    with common.scratch("circulo-source-archive.") as copy:
        repository = copy / "repository.git"
        common.run(["git", "-c", "init.defaultBranch=main", "init", "--quiet", "--bare", "--template=", repository],
                   env=ISOLATED)
        objects = common.output([*git(top), "rev-parse", "--path-format=absolute", "--git-path", "objects"],
                                env=ISOLATED)
        (repository / "objects" / "info").mkdir(parents=True, exist_ok=True)
        (repository / "objects" / "info" / "alternates").write_text(objects)
        with open(copy / "archive.tar", "wb") as tar:
            common.run(["git", "-C", repository, "-c", "tar.umask=022", "archive", "--format=tar",
                        f"--prefix=circulo-{version}/", identifier], stdout=tar, env=ISOLATED)
        with open(copy / "archive.tar", "rb") as tar, open(copy / "archive.tar.gz", "wb") as packed:
            common.run(["gzip", "--best", "--no-name"], stdin=tar, stdout=packed)
        shutil.move(copy / "archive.tar.gz", file)


def main(arguments):
    if len(arguments) not in (2, 3) or not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", arguments[0]):
        common.fail("usage: python3 -B release source-archive VERSION FILE [COMMIT]")
    write(*arguments)
    return 0
