# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The one reader of the release's plan, packaging/release.toml, and of
the version that project() in CMakeLists.txt declares: from a tree, from
a commit of the repository, or from a source archive, so that each release
is read from its own source.

A plan is read strictly: a key that is not known, a value of another type,
a target's file that does not name its version, or a kind that is not
known stops the reading, naming where. Nothing else parses the plan."""

import dataclasses
import re
import subprocess
import tarfile
import tomllib
from pathlib import Path

PLAN = "packaging/release.toml"
PROJECT = "CMakeLists.txt"
# The layout of the facts before the plan: a checkout cannot read it.
OLDER_LAYOUT = "packaging/targets"
RELEASE_VERSION = re.compile(r"[0-9]+\.[0-9]+\.[0-9]+")
# Where CMakeLists.txt's project() declares the version: group 1.
PROJECT_VERSION = re.compile(r"^project\((?:[^)]*?\s)?VERSION\s+([^\s)]+)", re.MULTILINE)
KINDS = ("tarball", "zip", "deb")
NAME = re.compile(r"[a-z0-9][a-z0-9+.-]*")
PACKAGE = re.compile(r"[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?")
FILE = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*")
PATH = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*(/[A-Za-z0-9][A-Za-z0-9._+-]*)*")
SOURCE_ARCHIVE = re.compile(r"circulo-([0-9]+\.[0-9]+\.[0-9]+)\.tar\.gz")


class PlanError(Exception):
    """A plan, or the version beside it, that cannot be read."""


@dataclasses.dataclass(frozen=True)
class Target:
    preset: str
    file: str
    kind: str
    machine: str
    arch: str = ""
    loader: str = ""
    emulator: str = ""
    cpu: str = ""
    packages: tuple = ()
    hardening_exceptions: tuple = ()  # (check, reason) pairs
    copies: tuple = ()  # (member, source file) pairs

    def file_name(self, version):
        return self.file.replace("VERSION", version)

    def runner(self):
        """The command that runs a program of the target on an amd64
        machine, before the program's own path: its emulator, as its
        processor, or nothing."""
        return ([self.emulator] if self.emulator else []) + (["-cpu", self.cpu] if self.cpu else [])


@dataclasses.dataclass(frozen=True)
class Source:
    name: str
    offered: bool
    licences: str


@dataclasses.dataclass(frozen=True)
class Plan:
    debian: tuple  # (version, codename) pairs, oldest first
    suite: str
    root_packages: tuple
    targets: tuple
    sources: tuple

    def architectures(self):
        """The Debian architectures of the release root: amd64, which makes
        the release, then each other that a target runs on."""
        foreign = sorted({t.arch for t in self.targets if t.arch and t.arch != "amd64"})
        return ["amd64", *foreign]

    def packages(self):
        """What the release root installs: the root's own packages, then
        each target's, each once, in that order."""
        return list(dict.fromkeys([*self.root_packages, *(p for t in self.targets for p in t.packages)]))

    def offered_sources(self):
        return [source.name for source in self.sources if source.offered]

    def licences(self):
        """Each source's licences and whether its source is offered, by name."""
        return {source.name: (source.licences, source.offered) for source in self.sources}

    def target(self, preset):
        for target in self.targets:
            if target.preset == preset:
                return target
        raise PlanError(f"the plan has no target {preset}")

    def target_of_file(self, name):
        """The target whose file NAME is, and the version it names, or None."""
        for target in self.targets:
            before, after = target.file.split("VERSION")
            if name.startswith(before) and name.endswith(after):
                version = name[len(before):len(name) - len(after)]
                if RELEASE_VERSION.fullmatch(version):
                    return target, version
        return None

    def release_files(self, version):
        """The names of every file of release VERSION, sorted as C sorts."""
        names = [target.file_name(version) for target in self.targets]
        names += [f"circulo-{version}.tar.gz", f"circulo-{version}-third-party-sources.tar",
                  f"circulo-{version}.buildinfo", f"circulo-{version}.cdx.json", "SHA256SUMS"]
        return sorted(names, key=lambda name: name.encode())


def _table(value, where, keys, required):
    if not isinstance(value, dict):
        raise PlanError(f"{where} is no table")
    unknown = sorted(set(value) - set(keys))
    if unknown:
        raise PlanError(f"{where} has keys that the plan does not know: {', '.join(unknown)}")
    missing = [key for key in required if key not in value]
    if missing:
        raise PlanError(f"{where} lacks {', '.join(missing)}")
    for key, kind in keys.items():
        if key in value and not isinstance(value[key], kind):
            raise PlanError(f"{where}'s {key} is no {kind.__name__}")
    return value


def _words(value, where, pattern):
    if not isinstance(value, list) or not all(isinstance(word, str) and pattern.fullmatch(word) for word in value):
        raise PlanError(f"{where} is no list of names")
    return tuple(value)


def load(text, where=PLAN):
    """The plan that TEXT holds; WHERE names it in messages."""
    try:
        data = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        raise PlanError(f"{where} is no TOML: {error}") from None
    _table(data, where, {"debian": list, "root": dict, "target": list, "source": list},
           ("debian", "root", "target", "source"))
    debian = []
    for number, entry in enumerate(data["debian"], 1):
        _table(entry, f"{where}'s debian release {number}", {"version": int, "codename": str}, ("version", "codename"))
        debian.append((entry["version"], entry["codename"]))
    root = _table(data["root"], f"{where}'s root", {"suite": str, "packages": list}, ("suite", "packages"))
    if root["suite"] not in [codename for _, codename in debian]:
        raise PlanError(f"{where}'s root suite {root['suite']} is no Debian release it lists")
    targets = []
    for number, entry in enumerate(data["target"], 1):
        at = f"{where}'s target {entry.get('preset', number) if isinstance(entry, dict) else number}"
        keys = {"preset": str, "file": str, "kind": str, "arch": str, "machine": str, "loader": str,
                "emulator": str, "cpu": str, "packages": list, "hardening_exceptions": dict, "copies": dict}
        _table(entry, at, keys, ("preset", "file", "kind", "machine"))
        if entry["kind"] not in KINDS:
            raise PlanError(f"{at}'s kind {entry['kind']} is none of {', '.join(KINDS)}")
        if entry["file"].count("VERSION") != 1 or not FILE.fullmatch(entry["file"]):
            raise PlanError(f"{at}'s file {entry['file']} is no file name holding VERSION once")
        exceptions = entry.get("hardening_exceptions", {})
        if not all(isinstance(reason, str) and reason for reason in exceptions.values()):
            raise PlanError(f"{at} has a hardening exception without a reason")
        copies = entry.get("copies", {})
        if not all(isinstance(source, str) and PATH.fullmatch(path) and PATH.fullmatch(source)
                   for path, source in copies.items()):
            raise PlanError(f"{at}'s copies are no member paths, each of a source file's path")
        targets.append(Target(**{**entry, "packages": _words(entry.get("packages", []), f"{at}'s packages", PACKAGE),
                                 "hardening_exceptions": tuple(exceptions.items()),
                                 "copies": tuple(copies.items())}))
    presets = [target.preset for target in targets]
    if len(set(presets)) != len(presets) or len({t.file for t in targets}) != len(targets):
        raise PlanError(f"{where} names a target's preset or file twice")
    sources = []
    for number, entry in enumerate(data["source"], 1):
        _table(entry, f"{where}'s source {number}", {"name": str, "offered": bool, "licences": str},
               ("name", "offered", "licences"))
        if not NAME.fullmatch(entry["name"]):
            raise PlanError(f"{where}'s source {number} is named {entry['name']}, no Debian source's name")
        sources.append(Source(**entry))
    return Plan(tuple(debian), root["suite"], _words(root["packages"], f"{where}'s root packages", PACKAGE),
                tuple(targets), tuple(sources))


def project_version(text, where=PROJECT):
    """The version that project() declares in TEXT, CMakeLists.txt."""
    found = PROJECT_VERSION.search(text)
    if not found or not RELEASE_VERSION.fullmatch(found.group(1)):
        raise PlanError(f"{where}'s project() declares no VERSION MAJOR.MINOR.PATCH")
    return found.group(1)


def _text(data, where):
    """DATA, the bytes of the file WHERE, as the UTF-8 text it must be."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise PlanError(f"{where} is not UTF-8 text (byte {error.start + 1})") from None


def _tree_file(top, name):
    """The text of the file NAME of the tree at TOP, its lines' ends read as
    Python reads a text file's, and where it is."""
    path = Path(top) / name
    try:
        text = _text(path.read_bytes(), str(path))
        return text.replace("\r\n", "\n").replace("\r", "\n"), str(path)
    except FileNotFoundError:
        raise PlanError(f"{top} has no {name}") from None


def from_tree(top):
    """The plan of the tree at TOP."""
    return load(*_tree_file(top, PLAN))


def version_of_tree(top):
    return project_version(*_tree_file(top, PROJECT))


def _git_show(git, commit, path, described):
    shown = subprocess.run([*git, "show", f"{commit}:{path}"], capture_output=True)
    return _text(shown.stdout, f"{path} of {described}") if shown.returncode == 0 else None


def from_commit(git, commit, described):
    """The plan of COMMIT, read by GIT (the command, as a list, that runs
    git on the repository); DESCRIBED names the commit in messages."""
    text = _git_show(git, commit, PLAN, described)
    if text is None:
        if _git_show(git, commit, OLDER_LAYOUT, described) is not None:
            raise PlanError(f"{described} keeps the release's facts in {OLDER_LAYOUT}, an older layout than "
                            f"this checkout reads: check that release with a checkout of its own commit")
        raise PlanError(f"{described} has no {PLAN}: this checkout cannot check a release that old")
    return load(text, f"{PLAN} of {described}")


def from_source_archive(path):
    """The version and plan of the source archive at PATH,
    circulo-VERSION.tar.gz, read from its members."""
    found = SOURCE_ARCHIVE.fullmatch(Path(path).name)
    if not found:
        raise PlanError(f"{path} is not a source archive, circulo-VERSION.tar.gz")
    version = found.group(1)
    member = f"circulo-{version}/{PLAN}"
    try:
        with tarfile.open(path, "r:gz") as archive:
            held = archive.extractfile(member)
            data = held.read() if held else None
    except (OSError, tarfile.TarError, KeyError, EOFError):
        data = None
    text = _text(data, f"{PLAN} of {Path(path).name}") if data is not None else None
    if text is None:
        raise PlanError(f"{path} holds no {PLAN}")
    return version, load(text, f"{PLAN} of {Path(path).name}")


def main(arguments):
    """Tells facts of the plan of a tree (this one unless --tree DIR), a
    line each, for CMake and the tests, which parse nothing of it:
      debian                 each supported Debian release, as VERSION CODENAME
      suite                  the release root's suite
      files VERSION          the names of every file of release VERSION
      target-files VERSION   of those, each target's, in the plan's order
      architectures          the release root's Debian architectures
      packages               what the release root installs
      target PRESET FIELD... each field of a target, "" where it has none
      emulator ARCH          the emulator that runs ARCH's programs, then
                             the processor it is told to be"""
    import argparse
    import common

    parser = argparse.ArgumentParser(prog="release plan", description=main.__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tree", default=str(common.TOP))
    parser.add_argument("query", choices=("debian", "suite", "files", "target-files", "architectures",
                                              "packages", "target", "emulator"))
    parser.add_argument("words", nargs="*")
    options = parser.parse_args(arguments)
    try:
        plan = from_tree(options.tree)
        words = options.words
        if options.query == "debian" and not words:
            lines = [f"{version} {codename}" for version, codename in plan.debian]
        elif options.query == "suite" and not words:
            lines = [plan.suite]
        elif options.query == "files" and len(words) == 1 and RELEASE_VERSION.fullmatch(words[0]):
            lines = plan.release_files(words[0])
        elif options.query == "target-files" and len(words) == 1 and RELEASE_VERSION.fullmatch(words[0]):
            lines = [target.file_name(words[0]) for target in plan.targets]
        elif options.query == "architectures" and not words:
            lines = plan.architectures()
        elif options.query == "packages" and not words:
            lines = plan.packages()
        elif options.query == "target" and len(words) >= 2:
            target = plan.target(words[0])
            fields = {field.name for field in dataclasses.fields(Target)} - {"packages", "hardening_exceptions", "copies"}
            if not set(words[1:]) <= fields:
                raise PlanError(f"a target has no field {', '.join(sorted(set(words[1:]) - fields))}")
            lines = [getattr(target, field) for field in words[1:]]
        elif options.query == "emulator" and len(words) == 1:
            runners = {(t.emulator, t.cpu) for t in plan.targets if t.arch == words[0]}
            if len(runners) != 1:
                raise PlanError(f"the plan's targets of {words[0]} give no one emulator")
            lines = list(runners.pop())
        else:
            parser.error(f"{options.query} takes other words")
    except PlanError as error:
        common.fail(str(error))
    print("\n".join(lines))
    return 0
