# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks a Debian package of the release, and installs it in a clean root.

check: its control file has exactly the fields that the build writes, and
no maintainer script beside it; it is labelled with its target's
architecture and the release's version; it holds exactly the files that
the README's "Debian package" lists; its program is built for its target's
machine and asks for its loader; it depends on exactly what dpkg-shlibdeps
works out for that program, from that architecture's libraries (multiarch
installs them here); and it is clean under lintian and under
hardening-check, but for the checks that the plan excepts for its target,
with their reasons.

check_install: it depends on Debian's packages and versions alone, which
the install in another architecture's root gives apt-get as words; and it
installs, runs, shows its page and purges cleanly,
leaving no file behind, in a clean root made from the mirror that apt
reaches here: a package of this machine's architecture by piuparts, in a root
of every Debian release of the plan (the package is made on the oldest,
and installs on every later one), kept from one check to the next; another
architecture's, which piuparts cannot install, in a root of the release
root's suite with that architecture added, where its program runs under its
target's emulator with the root's own loader and libraries
(in_foreign_root.sh). In either, the program runs sealed: as an id that no
account has, with no network. piuparts needs root; a foreign package's root
is made in mmdebstrap's unshare mode, as the release root is."""

import hashlib
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import time
from pathlib import Path

import check_file
import common
import debian
import root
import user_namespace

FIELDS = "Package Version Architecture Maintainer Installed-Size Depends Section Priority Description"
# What a package may depend on: Debian packages, each of this package's
# architecture, and their versions, which the install in another
# architecture's root gives apt-get each as a word.
NEEDED = r"[a-z0-9][a-z0-9+.-]+(?: \((?:<<|<=|=|>=|>>) (?:[0-9]+:)?[0-9][A-Za-z0-9.+~-]*\))?"
DEPENDS = re.compile(rf"{NEEDED}(?:, {NEEDED})*")
TAIL = 64 * 1024
IN_FOREIGN_ROOT = common.TOP / "release/in_foreign_root.sh"
PIUPARTS_SCRIPTS = common.TOP / "release/piuparts"
CONTROL = common.TOP / "packaging/debian/control.in"


def built_fields():
    """The fields that the build writes as the source's control file,
    packaging/debian/control.in, gives them, each as dpkg-deb tells it."""
    text = CONTROL.read_text(encoding="utf-8")
    fields = [(key, re.search(rf"^{key}: (.*)$", text, re.MULTILINE)) for key in ("Section", "Priority")]
    fields.append(("Description", re.search(r"^Description: (.*(?:\n .*)*)", text, re.MULTILINE)))
    if not all(found for _, found in fields):
        common.fail(f"{CONTROL} does not give each of Section, Priority and Description")
    return [(key, found.group(1)) for key, found in fields]
# piuparts' roots, one for each Debian release and mirror, kept from one
# check to the next: made by piuparts, they are root's.
KEPT = Path("/var/cache/circulo-check")
WEEK = 7 * 24 * 3600


def field(path, name=None):
    """The package's control field NAME, or its whole control file."""
    return check_file.dpkg_deb("--field", path, *([name] if name else []))


def check(release_file):
    name, target, version, scratch = (release_file.name, release_file.target, release_file.version,
                                      release_file.scratch)
    common.require_commands("dpkg-deb:dpkg", "tar:tar", "dpkg-shlibdeps:dpkg-dev", "readelf:binutils",
                            "lintian:lintian", "hardening-check:devscripts")
    # dpkg runs a package's maintainer scripts as root, and its fields such
    # as Replaces let it take over other packages' files.
    control = scratch / "control.tar"
    with open(control, "wb") as written:
        check_file.dpkg_deb("--ctrl-tarfile", release_file.path, stdout=written)
    release_file.hold_members(control, ".", ["control", "md5sums"])
    fields = " ".join(found.group(1) for found in
                      (re.match(r"([^ :][^:]*):", line) for line in field(release_file.path).splitlines()) if found)
    if fields != FIELDS:
        common.fail(f"{name}'s control file has the fields '{common.shown(fields)}', not '{FIELDS}'")
    for key, wanted in (("Package", "circulo"), ("Architecture", target.arch), ("Version", version),
                        *built_fields()):
        held = field(release_file.path, key).rstrip("\n")
        if held != wanted:
            common.fail(f"{name}'s {key} is {common.shown(held, 3)}, not {common.shown(wanted, 3)}")
    release_file.hold_members(release_file.path, ".", check_file.readme_files("Debian package"))
    check_file.dpkg_deb("--extract", release_file.path, scratch / "root")
    check_file.check_copies(release_file, scratch / "root")
    program = scratch / "root/usr/bin/circulo"
    if not re.search(rf"Machine: +(.* )?{re.escape(target.machine)}$", common.output(["readelf", "-h", program]),
                     re.MULTILINE):
        common.fail(f"{name}'s circulo is not built for {target.machine}")
    if f"[Requesting program interpreter: {target.loader}]" not in common.output(["readelf", "-l", program]):
        common.fail(f"{name}'s circulo does not ask for {target.loader}")

    # dpkg-shlibdeps reads the package's name from debian/control.
    (scratch / "debian").mkdir()
    (scratch / "debian/control").write_text("Source: circulo\n\nPackage: circulo\nArchitecture: any\n")
    worked_out = common.run(["dpkg-shlibdeps", "-O", program], check=False, cwd=scratch,
                            env={"DEB_HOST_ARCH": target.arch}, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    if worked_out.returncode != 0:
        common.fail(f"dpkg-shlibdeps cannot work out what {name}'s program needs (is libstdc++6:{target.arch}",
                    f"installed?): {common.shown(worked_out.stderr.rstrip())}")
    needs = worked_out.stdout.rstrip("\n").removeprefix("shlibs:Depends=")
    depends = field(release_file.path, "Depends").rstrip("\n")
    if depends != needs:
        common.fail(f"{name} depends on '{common.shown(depends)}', not on what its program needs, '{needs}'")

    # Sealed as the release's programs are (user_namespace), as lintian
    # would not run as root, with a copy that its id may read. What it says
    # quotes the package's own fields and names.
    sealed = scratch / "sealed"
    sealed.mkdir(mode=0o755)
    shutil.copy(release_file.path, sealed / "circulo.deb")
    (sealed / "circulo.deb").chmod(0o644)
    linted = common.run(user_namespace.sealed(sealed, ["lintian", "--pedantic", "--display-info", "--fail-on",
                                                       "error,warning,info,pedantic", "/program/circulo.deb"]),
                        check=False, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if linted.returncode != 0:
        print(common.shown(linted.stdout, 50), file=sys.stderr)
        common.fail(f"lintian finds fault with {name}")

    # Its --help ends with status 1.
    offered = common.run(["hardening-check", "--help"], check=False, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True).stdout
    excepted = [f"--no{check}" for check, _ in target.hardening_exceptions if f"--no{check}" in offered]
    hardened = common.run(["hardening-check", *excepted, program], check=False, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if hardened.returncode != 0:
        print(common.shown(hardened.stdout, 50), file=sys.stderr)
        common.fail(f"{name}'s program fails hardening-check")
    print(f"{name}: its fields, files, program and dependencies, clean under lintian and hardening-check",
          f"(but {' '.join(excepted) or 'nothing'})", flush=True)


def kept_base(codename, mirror):
    """Where piuparts' root of Debian CODENAME from MIRROR is kept, and
    whether one is there to start from (--basetgz), which piuparts brings
    up to date from the archive, checking its signatures, and which is made
    afresh a week on. What the root holds is then what a root of root's
    alone made: the folder and the file must be root's alone."""
    KEPT.mkdir(mode=0o755, exist_ok=True)
    base = KEPT / f"piuparts-{codename}-{hashlib.sha256(mirror.encode()).hexdigest()[:16]}.tar.gz"
    for path in (KEPT, base):
        try:
            status = os.lstat(path)
        except FileNotFoundError:
            return base, False
        if (status.st_uid != 0 or status.st_mode & 0o022 or stat.S_ISLNK(status.st_mode)
                or not (stat.S_ISDIR if path == KEPT else stat.S_ISREG)(status.st_mode)):
            common.fail(f"{path}, where the check keeps piuparts' roots, is not root's alone (owner {status.st_uid},",
                        f"mode {status.st_mode:o}): remove it")
    return base, time.time() - status.st_mtime < WEEK


def tail(path, lines):
    """The last LINES lines of the log at PATH, of its last 64 KiB, on
    standard error, escaped: the package's program writes there, and may
    write without end."""
    with open(path, "rb") as log:
        log.seek(max(0, log.seek(0, os.SEEK_END) - TAIL))
        last = log.read(TAIL).rstrip(b"\n").split(b"\n")[-lines:]
    print(common.shown(b"\n".join(last), lines), file=sys.stderr)


def check_install(release_file):
    name, target, scratch, facts = release_file.name, release_file.target, release_file.scratch, release_file.plan
    depends = field(release_file.path, "Depends").rstrip("\n")
    if not DEPENDS.fullmatch(depends):
        common.fail(f"{name} depends on '{common.shown(depends)}', which is no list of Debian packages and versions")
    mirror, security = debian.mirrors(facts.suite)
    log = scratch / "install.log"
    if target.arch == common.output(["dpkg", "--print-architecture"]).strip():
        if os.geteuid() != 0:
            common.fail("run as root: piuparts installs the package in a chroot")
        common.require_commands("piuparts:piuparts", "debootstrap:debootstrap")
        # piuparts copies into its root only the files named for its steps,
        # and runs those whose names begin with a step's:
        # pre_circulo_output, the nine lines, and pre_circulo_id, the id
        # that no account has which the program runs as there, begin with
        # none.
        scripts = scratch / "scripts"
        shutil.copytree(PIUPARTS_SCRIPTS, scripts)
        shutil.copy(check_file.EXPECTED_OUTPUT, scripts / "pre_circulo_output")
        (scripts / "pre_circulo_id").write_text(f"{root.first_id() + 1000}\n")
        for version, codename in facts.debian:
            base, kept = kept_base(codename, mirror)
            # Its root's file systems are mounted in a mount namespace of its
            # own, which no other check sees and which goes with it however
            # it ends, and what it starts ends with it.
            with open(log, "wb") as written:
                status = common.run(["unshare", "--mount", "--propagation=private", "--pid", "--fork", "--kill-child",
                                     "piuparts", f"--distribution={codename}", f"--mirror={mirror} main",
                                     f"--basetgz={base}" if kept else f"--save={base}", f"--scriptsdir={scripts}",
                                     release_file.path], check=False, stdin=subprocess.DEVNULL, stdout=written,
                                    stderr=subprocess.STDOUT).returncode
            if status != 0:
                tail(log, 60)
                with open(log, errors="replace") as said:
                    errors = [line.rstrip("\n") for line in said if " ERROR: " in line]
                cause = errors[0] if errors else "it gave no ERROR line"
                again = f"again, and, should it fail again, remove {base}, the root kept for it" if kept else "again"
                if "post_install_circulo" in cause:
                    hint = "the package's program or page failed in its root, sealed"
                else:
                    hint = f"where its mirror, {mirror}, was out of reach, try {again}"
                common.fail(f"piuparts failed on {codename} (status {status}): {common.shown(cause, 1)}",
                            f"(its log's last lines are above; {hint})")
            print(f"{name}: installed, ran sealed, showed its page and purged without a trace on Debian {version}",
                  f"({codename}) (piuparts, in {'the root kept in ' if kept else 'a fresh root, kept as '}{base})",
                  flush=True)
        return

    common.require_commands("mmdebstrap:mmdebstrap")
    runner = target.runner()
    # mmdebstrap splits its special hooks' arguments as a shell would, and
    # runs its other hooks by sh, the root's path its $1.
    upload = [(release_file.path, "/tmp/circulo.deb"), (check_file.EXPECTED_OUTPUT, "/tmp/expected"),
              (IN_FOREIGN_ROOT, "/tmp/install.sh")]
    hooks = [f"--customize-hook=upload {shlex.quote(str(source))} {into}" for source, into in upload]
    seal = str(root.first_id() + 1000)
    hooks.append(f'--customize-hook=chroot "$1" sh /tmp/install.sh {shlex.join([target.arch, seal, *runner])}')
    with open(log, "wb") as written:
        status = common.run(["mmdebstrap", "--mode=unshare", "--variant=apt", f"--architectures=amd64,{target.arch}",
                             "--include=man-db,qemu-user", *hooks, facts.suite, "/dev/null",
                             *debian.sources(facts.suite, "deb", mirror, security)],
                            check=False, stdin=subprocess.DEVNULL, stdout=written,
                            stderr=subprocess.STDOUT).returncode
    if status != 0:
        tail(log, 40)
        common.fail(f"{name} did not install, run and purge cleanly")
    print(f"{name}: installed, ran sealed under {' '.join(runner)}, showed its page and purged without a trace on Debian",
          facts.suite, flush=True)
