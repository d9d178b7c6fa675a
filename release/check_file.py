# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks one release file, as its users will meet it, by the check of its
kind: a target's file of the plan (a tarball, the zip, a Debian package:
check_tarball.py, check_zip.py, check_deb.py), the source archive, the
third-party sources, the bill of materials or the .buildinfo (here). Each
runs alone on one file, reading its siblings in the same folder where it
must; check.py runs each on a whole release.

usage: python3 -B release check-file [--install] FILE
  --install, for a Debian package, installs it in a clean root instead:
  by piuparts where it is this machine's architecture's, which needs root.

Every tool runs in the C locale, which none of them translates, and with a
TMPDIR of the check's own, removed as it ends: what lintian, wine and the
rest leave there goes with it."""

import filecmp
import importlib
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zlib
from pathlib import Path

import bill_of_materials
import bom_hashes
import bom_validator
import build
import buildinfo
import common
import members
import plan
import source_archive

README = common.TOP / "README.md"
EXPECTED_OUTPUT = common.TOP / "tests/expected_output.txt"
RELEASE_FILE = re.compile(r"circulo-([0-9]+\.[0-9]+\.[0-9]+)[.-].*")
# The longest line of the notices that the check reads whole, and the most
# lines it reads before the texts they quote: the notices' own list is a
# few dozen lines, each far shorter. What they quote is not read.
LINE = 4096
LIST_LINES = 1000
# The most that the check reads of a document, a page or a changelog,
# whole: far more than the release's own.
MAX_DOCUMENT = 1 << 20


class ReleaseFile:
    """A release file that a check is given: its path, its folder (which
    holds its siblings), its name and version, and for a target's file, its
    target of the plan; the plan, and a scratch folder of the check's own."""

    def __init__(self, path, facts, scratch):
        self.path = Path(os.path.realpath(path))
        self.folder, self.name = self.path.parent, self.path.name
        self.plan, self.scratch = facts, scratch
        found = facts.target_of_file(self.name)
        if found:
            self.target, self.version = found
        else:
            matched = RELEASE_FILE.fullmatch(self.name)
            if not matched:
                common.fail(f"{self.name} is no release file")
            self.target, self.version = None, matched.group(1)

    def sibling(self, ending):
        """The one sibling of the file whose name ends as given."""
        path = self.folder / f"circulo-{self.version}{ending}"
        if not path.is_file():
            common.fail(f"{self.folder} holds no circulo-{self.version}{ending}, which checking {self.name} needs")
        return path

    def hold_members(self, path, top, files):
        """Holds PATH, this file or one inside it, to top folder TOP and
        exactly FILES (members.py says how)."""
        try:
            members.hold(str(path), top, files)
        except members.Refused as refused:
            common.fail(str(refused))


def dpkg_deb(*arguments, **options):
    """What dpkg-deb prints, running with ARGUMENTS on a package: its
    messages quote the package's own fields, and reach the terminal
    escaped."""
    done = common.run(["dpkg-deb", *arguments], check=False, stderr=subprocess.PIPE,
                      **{"stdout": subprocess.PIPE, **options})
    if done.stderr:
        print(common.shown(done.stderr), file=sys.stderr, flush=True)
    if done.returncode:
        common.fail(f"dpkg-deb {arguments[0]} failed (status {done.returncode})")
    return (done.stdout or b"").decode("utf-8", "surrogateescape")


def same_bytes(ours, theirs):
    """Whether the two open files hold the same bytes, read in pieces."""
    while True:
        piece = ours.read(members.CHUNK)
        if piece != theirs.read(len(piece) or 1):
            return False
        if not piece:
            return True


def check_copies(release_file, top):
    """Each file of the source that the plan says the release file carries
    as it is (TOP holds the file unpacked) is the source archive's, byte
    for byte: read as it streams, within the release's bounds."""
    copies = dict(release_file.target.copies)
    wanted = {f"circulo-{release_file.version}/{source}": member for member, source in copies.items()}
    archive = release_file.sibling(".tar.gz")
    try:
        with open(archive, "rb") as file:
            size = os.fstat(file.fileno()).st_size
            with tarfile.open(fileobj=members.Unpacked(members.Raw(file, size), size), mode="r|") as source:
                for held in source:
                    member = wanted.pop(held.name, None)
                    if member is None:
                        continue
                    with open(top / member, "rb") as copy:
                        if not held.isreg() or not same_bytes(source.extractfile(held), copy):
                            common.fail(f"{release_file.name}: its {member} is not {archive.name}'s",
                                        f"{copies[member]}, byte for byte")
    except (OSError, tarfile.TarError, members.Refused, zlib.error) as problem:
        common.fail(f"{archive.name} cannot be read for the files {release_file.name} copies:",
                    common.shown(str(problem)))
    if wanted:
        common.fail(f"{archive.name} holds no {', '.join(sorted(copies[member] for member in wanted.values()))},",
                    f"which {release_file.name} carries")


def markdown_block(path, heading, language):
    """The lines of the first ```LANGUAGE block in the Markdown file's
    section HEADING, at any level, up to the next heading."""
    here = inside = taking = False
    lines = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            if inside:
                if taking:
                    return lines
                inside = False
                continue
            inside, taking = True, here and line == f"```{language}"
        elif inside:
            if taking:
                lines.append(line)
        elif re.match(r"#+ ", line):
            here = re.sub(r"^#+ ", "", line) == heading
    return lines


def readme_files(heading):
    """The files that the README's section HEADING ("Linux archive",
    "Windows zip", "Debian package") lists, each a path."""
    return markdown_block(README, heading, "text")


def bill(release_file):
    """The bill of materials beside the file, read."""
    path = release_file.sibling(".cdx.json")
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as problem:
        common.fail(f"{path.name} cannot be read: {problem}")


def held_sources(bom, file_name=None):
    """Each "NAME VERSION" of a source that a program of the bill holds, of
    release file FILE_NAME's programs, or of any file's."""
    held = []
    try:
        for component in bom.get("components", []):
            if file_name is None or component.get("name") == file_name:
                for program in component.get("components", []):
                    if file_name is not None or program.get("type") == "application":
                        held += [f"{source['name']} {source['version']}" for source in program.get("components", [])]
    except (AttributeError, TypeError, KeyError):
        common.fail("the bill of materials does not name each program's sources as a bill of the release does")
    return held


def differ(ours, theirs):
    """The lines of OURS that THEIRS lacks ("<"), then those of THEIRS that
    OURS lacks (">")."""
    return "\n".join([f"< {line}" for line in ours if line not in theirs] +
                     [f"> {line}" for line in theirs if line not in ours])


def notice_lines(path, name):
    """The lines of the notices at PATH, of release file NAME, up to the
    first text they quote ("===="), each cut to LINE characters, the rest
    of a longer line passed over: what the check reads of them, one line at
    a time, whatever their size, and no more than LIST_LINES."""
    with open(path, encoding="utf-8", errors="replace") as file:
        for _ in range(LIST_LINES):
            line = file.readline(LINE)
            if not line.endswith("\n"):
                while (rest := file.readline(LINE)) and not rest.endswith("\n"):
                    pass
            if not line or line.startswith("===="):
                return
            yield line.rstrip("\n")
    common.fail(f"{name}'s notices list more than {LIST_LINES} lines before the texts they quote")


def text_of(path, name):
    """The text of the document at PATH, of release file NAME, read whole
    where it is no larger than MAX_DOCUMENT."""
    with open(path, encoding="utf-8", errors="replace") as file:
        text = file.read(MAX_DOCUMENT + 1)
    if len(text) > MAX_DOCUMENT:
        common.fail(f"{name}'s {path.name} is larger than any document of a release ({MAX_DOCUMENT} characters)")
    return text


def check_notices(release_file, notices):
    """Checks a program's third-party notices, NOTICES, as the release file
    holds them: they name the same sources as the bill of materials says
    the file holds, each with the plan's licences; each package they name
    is in the .buildinfo at the version they give; and a source whose
    licence asks for its source to be offered (the plan's offered sources)
    is offered in the words the LGPL asks for, and is in the third-party
    sources file. They are read in one pass, holding no more than the
    bill's sources, as a file within the release's bounds may be far
    larger than memory."""
    name, version = release_file.name, release_file.version
    if not notices.is_file():
        common.fail(f"{name} has no third-party notices")
    billed = sorted(held_sources(bill(release_file), name), key=str.encode)
    pins = set(read_buildinfo(release_file, release_file.sibling(".buildinfo"))[0])
    licences, offered = release_file.plan.licences(), release_file.plan.offered_sources()
    listed, licensed, offers, source = [], set(), set(), None
    for line in notice_lines(notices, name):
        if re.fullmatch(r"[a-z0-9][a-z0-9.+-]* [0-9][^ ]*", line):
            if len(listed) == len(billed):
                common.fail(f"{name}'s notices name more sources than the bill of materials")
            listed.append(line)
            source = line.split(" ")[0]
        elif found := re.fullmatch(r"  licences: (.*)", line):
            wanted = licences.get(source, ("",))[0]
            if found.group(1) != wanted:
                common.fail(f"{name}'s notices give {source} the licences '{common.shown(found.group(1))}', not",
                            f"the plan's '{wanted}'")
            licensed.add(source)
        elif found := re.fullmatch(r"    ([a-z0-9][^ ]*) ([^ ]+) \(([a-z0-9]+)\): .*", line):
            package, package_version, architecture = found.groups()
            if architecture not in ("amd64", "all"):
                package = f"{package}:{architecture}"
            if f"{package}={package_version}" not in pins:
                common.fail(f"{name}'s notices name {common.shown(package)} {common.shown(package_version)}, which",
                            "the .buildinfo does not")
        elif found := re.match(r"This program uses ([a-z0-9][a-z0-9.+-]*), linked into it statically", line):
            if found.group(1) in offered:
                offers.add(found.group(1))
    listed.sort(key=str.encode)
    if not listed:
        common.fail(f"{name}'s notices name no source")
    if listed != billed:
        print(common.shown(differ(listed, billed), 50), file=sys.stderr)
        common.fail(f"{name}'s notices and the bill of materials name other sources (< notices, > bill)")
    if unlicensed := sorted({entry.split(" ")[0] for entry in listed} - licensed):
        common.fail(f"{name}'s notices give no licences for {', '.join(unlicensed)}")
    sources_file = release_file.sibling("-third-party-sources.tar")
    members_held = None
    for entry in listed:
        source, source_version = entry.split(" ")
        if source not in offered:
            continue
        if source not in offers:
            common.fail(f"{name}'s notices do not offer {source}'s source")
        if members_held is None:
            members_held = common.output(["tar", "-tf", sources_file]).splitlines()
        deb = build.source_package_file(source, source_version)
        if f"circulo-{version}-third-party-sources/{deb}" not in members_held:
            common.fail(f"circulo-{version}-third-party-sources.tar lacks {source} {source_version},",
                        f"which {name} holds")


def read_buildinfo(release_file, path):
    """The pins and the files that the .buildinfo at PATH gives, read
    strictly (buildinfo.py)."""
    try:
        return buildinfo.read(str(path), release_file.version, release_file.plan.architectures())
    except (ValueError, OSError) as problem:
        common.fail(f"{path.name} is refused: {problem}")


def check_source_archive(release_file):
    """Byte for byte the source archive that this repository makes of the
    commit tagged vVERSION, or of HEAD where there is no such tag yet."""
    commit = source_archive.ReleaseCommit(release_file.version)
    made = release_file.scratch / release_file.name
    source_archive.write(release_file.version, made, commit.id)
    if not filecmp.cmp(made, release_file.path, shallow=False):
        common.fail(f"{release_file.name} is not the source archive of {commit.described}")
    print(f"{release_file.name}: the source archive of {commit.described}", flush=True)


def check_sources(release_file):
    """The third-party sources file holds, in one top folder named for it,
    exactly Debian's package NAME-source of each source whose licence asks
    for its source to be offered (the plan's offered sources) at each
    version that a program of the release holds (as the bill of materials
    says), and nothing else; each package is what its name says, and is
    the one Debian's package index names, where this machine's index has
    that version (apt checked it against the release root's as it fetched
    it)."""
    name = release_file.name
    common.require_commands("dpkg-deb:dpkg", "apt-cache:apt")
    offered = release_file.plan.offered_sources()
    held = sorted({entry for entry in held_sources(bill(release_file)) if entry.split(" ")[0] in offered},
                  key=str.encode)
    if not held:
        common.fail(f"no program of the release holds a source whose source is offered, yet {name} is there")
    top = name.removesuffix(".tar")
    release_file.hold_members(release_file.path, top, [build.source_package_file(*entry.split(" ")) for entry in held])
    common.run(["tar", "-xf", release_file.path, "-C", release_file.scratch])
    for entry in held:
        source, source_version = entry.split(" ")
        deb = release_file.scratch / top / build.source_package_file(source, source_version)
        for field, wanted in (("Package", f"{source}-source"), ("Version", source_version), ("Architecture", "all")):
            if dpkg_deb("--field", deb, field).rstrip("\n") != wanted:
                common.fail(f"{deb.name}'s {field} is not {wanted}")
        indexed = build.indexed_sha256(f"{source}-source", source_version)
        if indexed and common.sha256(deb) != indexed:
            common.fail(f"{name}: {deb.name} is not the package Debian's index names")
        print(f"{name}: {source}-source {source_version}{', as the package index has it' if indexed else ''}",
              flush=True)


def check_bill(release_file):
    """Valid CycloneDX, by CycloneDX's own validator (scripts/bom-validator/),
    and in what the schema cannot say (unique bom-refs, SPDX expressions,
    well-formed package URLs); and every SHA-256 it gives is that of the
    file, or of the member of a file, that it names."""
    name = release_file.name
    if not bom_validator.validate([release_file.path]):
        common.fail(f"{name} is refused by CycloneDX's validator")
    try:
        bom_hashes.check(str(release_file.path))
    except (OSError, ValueError, KeyError, TypeError, AttributeError, RecursionError, members.Refused) as problem:
        common.fail(f"{name}: {problem}")
    check_licences(release_file, bill(release_file))
    print(f"{name}: every file by its SHA-256, and every package in the third-party sources, every licence the",
          "plan's", flush=True)


def check_licences(release_file, bom):
    """Each licence that the bill gives is the plan's: circulo's own, where
    a file holds circulo, and each source's that a program holds."""
    licences = release_file.plan.licences()
    try:
        for component in [{"name": "metadata", "components": [bom["metadata"]["component"]]}, *bom["components"]]:
            for held in component.get("components", []):
                if held.get("type") != "application":
                    continue
                where = f"{component['name']} > {held['name']}"
                if held["name"] != "circulo" or held.get("licenses") != bill_of_materials.MIT:
                    common.fail(f"the bill of materials gives {common.shown(where)} other licences than",
                                "circulo's own (MIT)")
                for source in held.get("components", []):
                    wanted = [{"expression": licences.get(source["name"], ("",))[0]}]
                    if source.get("licenses") != wanted:
                        common.fail(f"the bill of materials gives {common.shown(where)} >",
                                    f"{common.shown(str(source['name']))} other licences than the plan's",
                                    f"({wanted[0]['expression'] or 'none: the plan names no such source'})")
    except (AttributeError, TypeError, KeyError):
        common.fail("the bill of materials does not name each program's sources as a bill of the release does")


def check_buildinfo(release_file):
    """The .buildinfo passes the strict reading that buildinfo.py gives a
    download's, and names every other file of the release (but the bill of
    materials and SHA256SUMS, which name it in turn), and no other, with
    its size and its MD5, SHA-1 and SHA-256."""
    import hashlib
    name, version = release_file.name, release_file.version
    listed = read_buildinfo(release_file, release_file.path)[1]
    files = []
    for released in release_file.plan.release_files(version):
        if released in ("SHA256SUMS", name, f"circulo-{version}.cdx.json"):
            continue
        path = release_file.folder / released
        if not path.is_file():
            common.fail(f"{release_file.folder} holds no {released}, which checking {name} needs")
        for algorithm in ("md5", "sha1", "sha256"):
            with open(path, "rb") as file:
                digest = hashlib.file_digest(file, algorithm).hexdigest()
            files.append(f"{algorithm} {digest} {path.stat().st_size} {released}")
    files.sort(key=str.encode)
    listed = sorted(listed, key=str.encode)
    if files != listed:
        print(common.shown(differ(files, listed), 50), file=sys.stderr)
        common.fail(f"{name} names other files, sizes or checksums than the release's (< the files, > named)")
    print(f"{name}: read strictly, naming every other file by its size and checksums", flush=True)


def check_one(release_file, install=False):
    """The check of the file's kind; INSTALL, for a Debian package, its
    install in a clean root."""
    name, version, target = release_file.name, release_file.version, release_file.target
    if install and (target is None or target.kind != "deb"):
        common.fail(f"{name} is no Debian package of the plan, which alone is installed")
    if target is not None:
        module = {"tarball": "check_tarball", "zip": "check_zip", "deb": "check_deb"}[target.kind]
        kind = importlib.import_module(module)
        (kind.check_install if install else kind.check)(release_file)
    elif name == f"circulo-{version}.tar.gz":
        check_source_archive(release_file)
    elif name == f"circulo-{version}-third-party-sources.tar":
        check_sources(release_file)
    elif name == f"circulo-{version}.cdx.json":
        check_bill(release_file)
    elif name == f"circulo-{version}.buildinfo":
        check_buildinfo(release_file)
    else:
        common.fail(f"{name} is no release file")


class Checking:
    """The run's own scratch folder, which every tool is given as its
    TMPDIR, with the C locale; removed, with all they left, as the run
    ends."""

    def __enter__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="circulo-check."))
        self.saved = {name: os.environ.get(name) for name in ("TMPDIR", "LC_ALL", "LANGUAGE")}
        os.environ.update(TMPDIR=str(self.folder), LC_ALL="C")
        os.environ.pop("LANGUAGE", None)
        tempfile.tempdir = None
        return self

    def file(self, path, facts, install=False):
        """Checks the release file at PATH, in a scratch folder of its own."""
        # What runs ends before its folder goes (common.scratch): piuparts'
        # root, in the TMPDIR, has file systems mounted in it until then.
        with common.scratch("file.", self.folder) as scratch:
            check_one(ReleaseFile(path, facts, scratch), install)

    def __exit__(self, *_):
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        tempfile.tempdir = None
        common.remove_tree(self.folder)


def the_plan():
    try:
        return plan.from_tree(common.TOP)
    except plan.PlanError as error:
        common.fail(str(error))


def main(arguments):
    """Job check-file: one release file."""
    install = arguments[:1] == ["--install"]
    if install:
        arguments = arguments[1:]
    if len(arguments) != 1 or not Path(arguments[0]).is_file():
        common.fail("usage: python3 -B release check-file [--install] FILE, a release file")
    with Checking() as checking:
        checking.file(arguments[0], the_plan(), install)
    return 0
