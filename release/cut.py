# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Cuts a version: sets it everywhere that a release's version must stand.
CHANGELOG.md's "## Unreleased" becomes "## VERSION - DAY", DAY being
today in UTC; CMakeLists.txt's project() declares VERSION; and the README's
names that hold the version (its release files', circulo-VERSION... and
circulo_VERSION_..., and any tag, vVERSION, or attestations' folder,
attestations/VERSION/, that it names) name VERSION. A bare version in the README is a
figure of the release it was measured for, and stays as it is.

Refuses, with nothing changed, a version that is not newer than the one
that project() declares, and a CHANGELOG.md with no changes under
"Unreleased" at its top: a version names the changes it releases.
"""

import argparse
import datetime
import os
import re
import tempfile

import common
import dist
import plan as plans

CHANGELOG, README = "CHANGELOG.md", "README.md"


def names(version):
    """The README's names that hold VERSION: group 1 is what precedes it."""
    return re.compile(rf"(circulo[-_]|(?<![\w.-])v|attestations/){re.escape(version)}(?![0-9]|\.[0-9])")


def text_of(name):
    try:
        return (common.TOP / name).read_bytes().decode("utf-8")
    except (OSError, UnicodeDecodeError) as error:
        common.fail(f"{name} cannot be read: {getattr(error, 'strerror', None) or error}")


def replaced(path, text):
    """Writes TEXT in the place of the file PATH, whole, its mode kept."""
    descriptor, written = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent)
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(text.encode("utf-8"))
        os.chmod(written, os.stat(path).st_mode & 0o7777)
        os.replace(written, path)
    except BaseException:
        os.unlink(written)
        raise


def main(arguments):
    parser = argparse.ArgumentParser(prog=common.command(), description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("version", metavar="VERSION", help="the version to cut, MAJOR.MINOR.PATCH")
    version = parser.parse_args(arguments).version
    if not plans.RELEASE_VERSION.fullmatch(version):
        common.fail(f"{common.shown(version, 1)} is no version MAJOR.MINOR.PATCH")
    project = text_of(plans.PROJECT)
    try:
        current = plans.project_version(project)
    except plans.PlanError as error:
        common.fail(str(error))
    if [int(part) for part in version.split(".")] <= [int(part) for part in current.split(".")]:
        common.fail(f"{version} is not newer than {current}, the version that {plans.PROJECT} declares")
    changelog = text_of(CHANGELOG)
    if not dist.has_unreleased_changes(changelog):
        common.fail(f'{CHANGELOG} has no changes under "## Unreleased", its first heading: list what',
                    f"{version} changes there first")
    readme = text_of(README)
    found = names(current)
    if not found.search(readme):
        common.fail(f"{README} names no release file of {current}")

    day = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    declared = plans.PROJECT_VERSION.search(project)
    new = {
        CHANGELOG: re.sub(r"^## Unreleased[ \t]*$", f"## {version} - {day}", changelog, count=1, flags=re.MULTILINE),
        plans.PROJECT: project[:declared.start(1)] + version + project[declared.end(1):],
        README: found.sub(lambda name: name.group(1) + version, readme),
    }
    # Every file is read and made before any is written.
    for name, text in new.items():
        replaced(common.TOP / name, text)
    print(f"{common.command()}: version {version} cut, dated {day}: {CHANGELOG}'s heading, {plans.PROJECT}'s",
          f"project() and {len(found.findall(readme))} names in {README}; see them with git diff, then commit")
    return 0
