# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""What the release root's maker (root.py) has mmdebstrap do as it makes
the root, at its steps, each run through root-hook.sh. It reads what it
needs from /out/settings in the root, which root.py writes: the build's
user, folder and surroundings, the release's version, suite and epoch, the
pins (PACKAGE=VERSION, for a root of pinned versions), the packages of
other architectures than the root's own, and the sources to fetch.

usage: in_root.py pin ROOT
  Before the package index is read: pins every package of the pins to its
  version, for apt inside and outside the root alike.
usage: in_root.py check ROOT
  Once the index is read, before anything is installed: writes to
  /out/problems each suite whose signed InRelease is not that of Debian's
  suite of the release's day (suite_indexes.py); each pinned package and
  version that the archive lacks, each pinned at another version than the
  suite would give with no pin; or, where apt cannot install the packages
  together, each library that a foreign package needs at another version
  than the root's own, which multiarch forbids. Whether the pins are what
  the release's lists bring in is told by "held", of what mmdebstrap
  installed: told here, it would be this machine's apt's guess, and Debian
  13's apt resolves an empty status to fewer packages than Debian 12's.
usage: in_root.py held ROOT
  With everything installed, for a root of pinned versions: writes to
  /out/problems each package installed that is not pinned at that version,
  and each pinned that is not installed.
usage: in_root.py fetch ROOT
  With everything installed: fetches, into /var/cache/circulo-sources, the
  Debian package NAME-source of each source whose licence asks that its
  source go with the programs (the source archive's plan), at the version
  of that source installed in the root, checked against the root's signed
  package index.
usage: in_root.py build /
  In the root, as its root, sealed by root.py (no network, no terminal,
  host-name and mount namespaces of its own, and, run by root, a user
  namespace whose ids but root's no account has): gives the build private
  /tmp and /dev/shm, makes its user and folder, and runs the build there as
  that user (the step "unpacked"), with nothing but the environment set
  here, writing the release to /out/release.
usage: in_root.py unpacked ARCHIVE VERSION FETCHED
  As the build's user, in its folder: unpacks the source archive there and
  runs its own release program's build in it.
"""

import glob
import json
import os
import re
import shlex
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import common  # noqa: E402
import suite_indexes  # noqa: E402

SOURCES_FOLDER = "/var/cache/circulo-sources"
# dpkg-query's fields, as the .buildinfo names each package (buildinfo.py).
INSTALLED = "--showformat=${db:Status-Abbrev} ${Package} ${Architecture} ${Version}\n"


def settings(root):
    return json.loads(Path(root, "out", "settings").read_text(encoding="utf-8"))


def apt_environment():
    """apt as mmdebstrap configured it for the root, its output in the C
    locale, which it does not translate."""
    return {**os.environ, "APT_CONFIG": os.environ.get("MMDEBSTRAP_APT_CONFIG", ""), "LC_ALL": "C"}


def split_pin(line):
    package, _, version = line.partition("=")
    return package, version


def pin(root):
    given = settings(root)
    folder = Path(root, "etc/apt/preferences.d")
    folder.mkdir(parents=True, exist_ok=True)
    text = "".join(f"Package: {package}\nPin: version {version}\nPin-Priority: 1001\n\n"
                   for package, version in map(split_pin, given["pins"]))
    (folder / "circulo-release").write_text(text, encoding="utf-8")


def stanzas(text):
    """The stanzas of apt-cache's output, each a dict of its fields'
    first lines."""
    found = []
    for block in re.split(r"\n\s*\n", text):
        fields = {}
        for line in block.splitlines():
            if line and not line[0].isspace() and ":" in line:
                name, _, value = line.partition(":")
                fields.setdefault(name, value.strip())
        if fields.get("Package"):
            found.append(fields)
    return found


def candidate(name, environment):
    """The version apt would install of NAME:ARCHITECTURE, or None where
    the archive has none."""
    shown, _ = common.told(["apt-cache", "show", "--no-all-versions", name], env=environment)
    return next((fields["Version"] for fields in stanzas(shown) if "Version" in fields), None)


def pin_problems(root, given, environment):
    native, pins = given["native"], given["pins"]
    problems = []
    # apt-cache shows each version it has, and passes over the others.
    shown, _ = common.told(["apt-cache", "show", *pins], env=environment)
    found = {}
    for fields in stanzas(shown):
        architecture = fields.get("Architecture", "")
        name = fields["Package"] if architecture in (native, "all") else f"{fields['Package']}:{architecture}"
        found[name] = fields.get("Version", "")
    shown_pins = {f"{name}={version}" for name, version in found.items()}
    for line in pins:
        if line not in shown_pins:
            package, version = split_pin(line)
            problems.append(f"{package} {version}, which the .buildinfo names, is not in the archive")
    # A pin may only hold what the suite gave that day: an older version
    # than the suite's own is an update left out.
    if found:
        no_preferences = Path(root, "out", "no-preferences")
        no_preferences.mkdir(parents=True, exist_ok=True)
        policy, _ = common.told(["apt-cache", "-o", "Dir::Etc::Preferences=/dev/null",
                                 "-o", f"Dir::Etc::PreferencesParts={no_preferences}", "policy", *found],
                                env=environment)
        package = None
        for line in policy.splitlines():
            if line and not line.startswith(" "):
                package = line[:-1]
            elif line.startswith("  Candidate: ") and package in found:
                suite_version = line.split()[1]
                if suite_version != found[package]:
                    problems.append(f"{package} is pinned at {found[package]}, but the suite holds {suite_version}")
    return problems


def multiarch_problems(given, include, environment):
    """Where apt cannot install the packages together: apt installs
    another architecture's libraries only at the very version of the
    root's own, so each library that the foreign packages need (as apt
    would pick them alone) is compared with the root's own."""
    native, foreign = given["native"], given["foreign"]
    problems = []
    for architecture in sorted({name.rpartition(":")[2] for name in foreign}):
        names = [name.rpartition(":")[0] for name in foreign if name.rpartition(":")[2] == architecture]
        simulated, _ = common.told(["apt-get", "--simulate", "-o", f"APT::Architecture={architecture}",
                                    "-o", f"APT::Architectures={architecture}", "install", *names], env=environment)
        for line in simulated.splitlines():
            found = re.match(r"Inst ([^ ]*) \(([^ ]*) ", line)
            if not found:
                continue
            needed, theirs = found.groups()
            ours = candidate(f"{needed}:{native}", environment)
            if ours and ours != theirs:
                shown, _ = common.told(["apt-cache", "show", "--no-all-versions", f"{needed}:{architecture}"],
                                       env=environment)
                if "Multi-Arch: same" in shown.splitlines():
                    problems.append(f"{needed}: the archive has {theirs} for {architecture} and {ours} for {native}")
    if not problems:
        said, _ = common.told(["apt-get", "--simulate", "install", *include], env=environment, merged=True)
        problems.append("apt cannot install the packages together: " + "\n".join(said.splitlines()[-5:]))
    return problems


def check(root):
    given = settings(root)
    include = [name for name in os.environ.get("MMDEBSTRAP_INCLUDE", "").split(",") if name]
    environment = apt_environment()
    # What the suites' indexes say counts only once they are the suites'.
    said = common.output(["apt-config", "shell", "lists", "Dir::State::lists/d"], env=environment)
    words = shlex.split(said)
    if len(words) != 1 or not words[0].startswith("lists="):
        common.fail(f"apt-config told no lists folder: {common.shown(said)}")
    problems = suite_indexes.lists_problems(words[0][len("lists="):], given["suite"], int(given["epoch"]))
    if not problems and given["pins"]:
        problems += pin_problems(root, given, environment)
    if not problems and given["foreign"]:
        _, installs = common.told(["apt-get", "--simulate", "install", *include], env=environment)
        if not installs:
            problems += multiarch_problems(given, include, environment)
    if problems:
        Path(root, "out", "problems").write_text("".join(f"{problem}\n" for problem in problems), encoding="utf-8")


def installed_packages(root, native):
    """Each package installed in ROOT, as the .buildinfo names it:
    PACKAGE[:ARCHITECTURE]=VERSION."""
    shown = common.output(["chroot", root, "dpkg-query", "--show", INSTALLED], env={"LC_ALL": "C"})
    return {(name if architecture in (native, "all") else f"{name}:{architecture}") + f"={version}"
            for status, name, architecture, version in map(str.split, shown.splitlines()) if status == "ii"}


def held(root):
    given = settings(root)
    if not given["pins"]:
        return
    installed, pins = installed_packages(root, given["native"]), set(given["pins"])
    c_order = lambda line: line.encode()  # noqa: E731
    problems = [f"{package} {version} is installed in the root, but the .buildinfo does not pin it so"
                for package, version in map(split_pin, sorted(installed - pins, key=c_order))]
    problems += [f"{package} {version}, which the .buildinfo names, is not installed in the root"
                 for package, version in map(split_pin, sorted(pins - installed, key=c_order))]
    Path(root, "out", "problems").write_text("".join(f"{problem}\n" for problem in problems), encoding="utf-8")


def fetch(root):
    given = settings(root)
    environment = apt_environment()
    folder = Path(root + SOURCES_FOLDER)
    folder.mkdir(parents=True, exist_ok=True)
    shown = common.output(["chroot", root, "dpkg-query", "--show",
                           "--showformat=${source:Package} ${source:Version}\n"], env={"LC_ALL": "C"})
    installed = [line.split() for line in shown.splitlines()]
    for source in given["offered"]:
        for version in sorted({words[1] for words in installed if len(words) == 2 and words[0] == source},
                              key=str.encode):
            print(f"fetching {source}-source {version}", flush=True)
            # apt checks what it fetches against the signed index.
            if common.run(["apt-get", "download", "--quiet", f"{source}-source={version}"], check=False,
                          env=environment, cwd=folder).returncode != 0:
                common.fail(f"apt could not fetch {source}-source {version}, the source of the {source} installed")
    common.run(["chmod", "-R", "u=rwX,go=rX", folder])


def build(root):
    given = settings(root)
    user, uid, folder, home = given["user"], str(given["uid"]), given["folder"], given["home"]
    for mount in ("/tmp", "/dev/shm"):
        common.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", mount])
    if glob.glob("/usr/local/share/ca-certificates/*"):
        common.run(["update-ca-certificates"], quiet=True)
    # Through the system calls: /proc/sys belongs to the machine's own root.
    common.run(["hostname", given["host"]])
    common.run(["domainname", given["domain"]])
    Path("/etc/hostname").unlink(missing_ok=True)

    with open("/etc/passwd", "a", encoding="utf-8") as passwd:
        passwd.write(f"{user}:x:{uid}:{uid}::{home}:/bin/sh\n")
    with open("/etc/group", "a", encoding="utf-8") as group:
        group.write(f"{user}:x:{uid}:\n")
    Path(folder).mkdir(parents=True, exist_ok=True)
    common.run(["chown", f"{uid}:{uid}", folder, "/out"])
    if home != "/nonexistent":
        common.run(["install", "-d", "-o", uid, "-g", uid, home])

    processors = int(common.output(["nproc"]))
    cpus = f"0-{processors - 1}"
    if given["half_cpus"]:
        cpus = f"0-{(processors + 1) // 2 - 1}"
    host = common.output(["hostname"]).strip()
    print(f"== building as {user} in {folder}, on processors {cpus} of {processors}, as host {host}", flush=True)
    os.umask(int(given["umask"], 8))
    os.chdir(folder)
    source_archive = f"/out/{given['source_archive']}"
    command = ["taskset", "--cpu-list", cpus, "setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--",
               "env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", f"HOME={home}", f"USER={user}", "LC_ALL=C.UTF-8",
               f"LANGUAGE={given['language']}", f"TZ={given['tz']}",
               "python3", "-B", str(Path(__file__).resolve()), "unpacked", source_archive, given["version"],
               SOURCES_FOLDER]
    os.execvp(command[0], command)


def unpacked(source_archive, version, fetched):
    common.run(["tar", "-xzf", source_archive])
    os.chdir(f"circulo-{version}")
    command = ["python3", "-B", "release", "build", source_archive, "/out/release", fetched]
    os.execvp(command[0], command)


STEPS = {"pin": pin, "check": check, "held": held, "fetch": fetch, "build": build}


def main(arguments):
    if len(arguments) == 2 and arguments[0] in STEPS:
        STEPS[arguments[0]](arguments[1])
    elif len(arguments) == 4 and arguments[0] == "unpacked":
        unpacked(*arguments[1:])
    else:
        common.fail(f"no such step '{' '.join(arguments)}': in_root.py {'|'.join(STEPS)} ROOT")
    return 0


if __name__ == "__main__":
    common.main(main, sys.argv[1:])
