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

import gzip
import os
import re
import shutil
import subprocess
import zlib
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


def archived_commit(path):
    """The commit that git archive names in the first header of the source
    archive at PATH (a pax global header, "comment=ID"), or None. Only the
    first two blocks are unpacked."""
    try:
        with gzip.open(path) as archive:
            head = archive.read(1024)
    except (OSError, EOFError, zlib.error):
        return None
    found = re.fullmatch(rb"52 comment=([0-9a-f]{40})\n\0*", head[512:]) if head[156:157] == b"g" else None
    return found.group(1).decode() if found else None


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

    def named_by(self, downloaded):
        """Fails where this clone lacks the release's tag and the source
        archive DOWNLOADED names a commit other than HEAD: the release may
        well be that commit's, which HEAD has moved on from (a clone made
        with --no-tags or --depth 1 has no tags)."""
        named = None if self.tagged else archived_commit(downloaded)
        if named and named != self.id:
            # Where the repository has no tag at all, fetching tags cannot
            # help: what names the release's commit is checking it out.
            if commit_id(named):
                lacking, remedy = "", f"Check out that commit (git checkout --detach {named[:12]})"
            elif common.output([*git(), "rev-parse", "--is-shallow-repository"]).strip() == "true":
                lacking, remedy = ", which this clone lacks too", "Fetch the history (git fetch --unshallow)"
            else:
                lacking, remedy = ", which this clone lacks too", f"Fetch that commit (git fetch origin {named})"
            common.fail(f"this clone has no tag v{self.version} (a clone made with --no-tags or --depth 1 has",
                        f"none), and circulo-{self.version}.tar.gz is not the source archive of HEAD: it names",
                        f"commit {named[:12]}{lacking}. {remedy}, or fetch the tags where the repository has",
                        f"them (git fetch --tags), then run {common.command()} again")

    def time(self):
        """The commit's committer time, as this repository holds it: what
        no download can move."""
        return int(common.output([*git(), "show", "-s", "--format=%ct", self.id], env={**os.environ, **ISOLATED}))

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
