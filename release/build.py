# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Builds every release file from this source tree into a new folder: each
target of the plan by its preset's workflow (configure, build, every test,
pack), each in a build folder of its own; the third-party sources that the
programs' licences ask to go with them; the record of the build,
circulo-VERSION.buildinfo, which names every package installed here at its
version; the bill of materials; and SHA256SUMS.

The release root runs this from the unpacked source archive: a fresh
Debian root that holds the release's packages and nothing else. Run alone,
it builds with whatever this machine has, and its .buildinfo says so.

usage: python3 -B release build SOURCE_ARCHIVE OUT FETCHED
  SOURCE_ARCHIVE is this tree's own source archive, circulo-VERSION.tar.gz,
  released with the rest; OUT, which must not exist yet, receives the files;
  FETCHED holds the third-party sources' packages, fetched beforehand, as
  the build may reach no network.
"""

import os
import shutil
import subprocess
import tarfile
from pathlib import Path

import bill_of_materials
import buildinfo
import common
import plan


def source_date_epoch(source_archive):
    """The time of the commit that SOURCE_ARCHIVE was made from: git
    archive dates each member by it, the first as every other."""
    try:
        with tarfile.open(source_archive) as tar:
            first = tar.next()
    except (OSError, tarfile.TarError):
        first = None
    if first is None:
        common.fail(f"{source_archive} is no archive that tar reads")
    return int(first.mtime)


def indexed_sha256(package, version):
    """The SHA-256 that this machine's package index gives PACKAGE of
    VERSION, or None."""
    shown, passed = common.told(["apt-cache", "show", f"{package}={version}"], env={"LC_ALL": "C"})
    if not passed:
        return None
    return next((line[len("SHA256: "):] for line in shown.splitlines() if line.startswith("SHA256: ")), None)


def source_package_file(source, version):
    """The file name that apt gives Debian's package SOURCE-source of
    VERSION, an epoch's ":" written "%3a"."""
    return f"{source}-source_{version.replace(':', '%3a', 1)}_all.deb"


def linked_sources(listed):
    """The sources that the builds' LISTED files (third-party/sources.txt,
    from the linker's maps) name, as (source, version), each once."""
    linked = set()
    for path in listed:
        for line in Path(path).read_text(encoding="utf-8").splitlines():
            words = line.split(None, 1)
            if words:
                linked.add((words[0], words[1].strip() if len(words) > 1 else ""))
    return sorted(linked)


def third_party_sources(file, epoch, fetched, listed):
    """Writes FILE, the tar of Debian's binary package NAME-source of each
    source that the programs hold and whose licence asks for its source to
    be offered with them, at the very version linked: the upstream source
    with Debian's changes, as Debian built the library from it. Each is
    taken from FETCHED, as the build reaches no network, and held to the
    SHA-256 that this machine's signed package index gives it. Its members
    are dated EPOCH and sorted by name."""
    common.require_commands("apt-cache:apt", "dpkg-deb:dpkg", "tar:tar")
    top = Path(file).name.removesuffix(".tar")
    with common.scratch("circulo-sources.") as work:
        (work / top).mkdir()
        for source, version in linked_sources(listed):
            package = f"{source}-source"
            expected = indexed_sha256(package, version)
            if not expected:
                common.fail(f"{package} {version}, the source of the {source} linked, is not in this machine's"
                            " package index")
            deb = Path(fetched) / source_package_file(source, version)
            if not deb.is_file():
                common.fail(f"{package} {version}, the source of the {source} linked, was not fetched into {fetched}")
            if common.sha256(deb) != expected:
                common.fail(f"{package} {version} as fetched is not the one the package index names")
            shutil.copyfile(deb, work / top / deb.name)
        common.run(["chmod", "-R", "u=rwX,go=rX", work / top])
        common.run(["tar", "--create", f"--file={work / 'sources.tar'}", f"--directory={work}", "--format=gnu",
                    "--sort=name", "--owner=0", "--group=0", "--numeric-owner", f"--mtime=@{epoch}", top],
                   env={"LC_ALL": "C"})
        shutil.move(work / "sources.tar", file)


def sums(folder):
    """Writes FOLDER/SHA256SUMS as sha256sum writes it, of every file there,
    their names in C's order."""
    names = sorted(os.listdir(folder), key=os.fsencode)
    lines = [f"{common.sha256(Path(folder, name))}  {name}\n" for name in names]
    Path(folder, "SHA256SUMS").write_text("".join(lines), encoding="utf-8")


def build(source_archive, out, fetched):
    top = common.TOP
    os.chdir(top)
    try:
        version = plan.version_of_tree(top)
        targets = plan.from_tree(top).targets
    except plan.PlanError as error:
        common.fail(str(error))
    if Path(source_archive).name != f"circulo-{version}.tar.gz":
        common.fail(f"{source_archive} is not named for version {version}")

    # Dated by the source archive's commit, not by the day of the build:
    # the same commit makes the same bytes on whichever day it is made.
    epoch = source_date_epoch(source_archive)
    processors = str(len(os.sched_getaffinity(0)))
    os.environ["SOURCE_DATE_EPOCH"] = str(epoch)
    for name in ("CMAKE_BUILD_PARALLEL_LEVEL", "CTEST_PARALLEL_LEVEL"):
        os.environ[name] = os.environ.get(name) or processors

    out.mkdir(parents=True)
    programs, listed = {}, []
    for target in targets:
        print(f"== {target.preset}", flush=True)
        folder = Path(f"build-{target.preset}")
        if folder.exists() or folder.is_symlink():
            common.remove_tree(folder)
        common.run(["cmake", "--workflow", "--preset", target.preset])
        file = target.file_name(version)
        if not (folder / file).is_file():
            common.fail(f"{folder} made no {file}")
        common.run(["install", "-m", "0644", folder / file, f"{out}/"])
        programs[file] = str(folder / "third-party" / "components.json")
        listed.append(folder / "third-party" / "sources.txt")
    common.run(["install", "-m", "0644", source_archive, f"{out}/"])

    third_party_sources(out / f"circulo-{version}-third-party-sources.tar", epoch, fetched, listed)
    buildinfo.write(str(out), version, str(epoch))
    bill_name = f"circulo-{version}.cdx.json"
    try:
        bill = bill_of_materials.bill(str(out), bill_name, version, programs, epoch)
    except (OSError, ValueError, tarfile.TarError, subprocess.CalledProcessError) as problem:
        common.fail(f"the bill of materials cannot be written: {problem}")
    (out / bill_name).write_text(bill_of_materials.json_text(bill), encoding="utf-8")

    sums(out)
    for path in out.iterdir():
        path.chmod(0o644)
    print(f"== the release files are in {out}", flush=True)


def main(arguments):
    if len(arguments) != 3:
        common.fail("usage: python3 -B release build SOURCE_ARCHIVE OUT FETCHED")
    source_archive = Path(os.path.realpath(arguments[0]))
    out = common.new_path(arguments[1])
    fetched = Path(os.path.realpath(arguments[2]))
    if not source_archive.is_file():
        common.fail(f"{arguments[0]}: no such file")
    build(source_archive, out, fetched)
    return 0
