# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Makes the release files from a source archive in the release root: a
fresh, minimal Debian root of the release's suite, made by mmdebstrap from
this machine's Debian archive, holding the packages that the source's own
plan names. Its steps (in_root.py, through root-hook.sh) fetch the
third-party sources, then seal the build, which an unprivileged user runs
from the unpacked archive (build.py), as ids that no account of this
machine has. mmdebstrap's namespaces end with the root.

usage: python3 -B release root [--pinned BUILDINFO] [--varied] [--log FILE]
           [--archive URL --security-archive URL] SOURCE_ARCHIVE OUT
  OUT, which must not exist yet, receives the release files; FILE (OUT.log
  by default) what mmdebstrap and the build write.
  --pinned installs the release's lists at exactly the versions that a
  .buildinfo names, and stops, naming them, where the archive lacks some,
  where a pin is not the version the suite gives, or where the packages
  installed would be others than those it names.
  --varied builds as another user, in another folder, with another umask,
  time zone, language, host and domain name, on half the processors.
  --archive and --security-archive take the packages from archives in
  Debian's layout (http://, https:// or file://): the snapshot archive, or
  a copy by scripts/archive-copy.sh, for a root --pinned: what it needs
  is copied from them first, each fetch bounded, and apt reads the copy.
  Signatures are checked as always; the indexes' expiry dates are not, nor
  Debian's keys'.
Run as root, or as an ordinary user with subordinate ids.
"""

import contextlib
import glob
import json
import os
import pwd
import re
import secrets
import shlex
import stat
import subprocess
import sys
import tempfile
import urllib.parse
from pathlib import Path

import build
import buildinfo
import common
import debian
import mirror_copy
import plan

USAGE = """usage: python3 -B release root [--pinned BUILDINFO] [--varied] [--log FILE]
       [--archive URL --security-archive URL] SOURCE_ARCHIVE OUT"""
# What root-hook.sh runs, beside it in the root's /out.
IN_ROOT = ("root-hook.sh", "in_root.py", "common.py", "suite_indexes.py", "mirror_copy.py")
HERE = Path(__file__).resolve().parent
BLOCK = 65536

BUILDS = {
    False: {"user": "builder", "uid": 1000, "folder": "/build", "home": "/home/builder", "umask": "022",
            "tz": "UTC0", "language": "", "host": "circulo-release", "domain": "(none)", "half_cpus": False},
    True: {"user": "rebuilder", "uid": 2345, "folder": "/srv/rebuild/tree", "home": "/nonexistent",
           "umask": "002", "tz": "XST-14", "language": "pt_BR", "host": "circulo-rebuild-host",
           "domain": "circulo-rebuild-domain", "half_cpus": True},
}


def taken_ranges():
    """Every id that an account, a group, a user's subordinate ids or a
    running process holds, as (first, count)."""
    ranges = []
    for line in common.told(["getent", "passwd"])[0].splitlines():
        fields = line.split(":")
        ranges += [(field, "1") for field in fields[2:4]]
    for line in common.told(["getent", "group"])[0].splitlines():
        ranges += [(field, "1") for field in line.split(":")[2:3]]
    for name in ("/etc/subuid", "/etc/subgid"):
        with contextlib.suppress(OSError):
            lines = Path(name).read_text().splitlines()
            ranges += [tuple(fields[1:3]) for fields in (line.split(":") for line in lines) if len(fields) >= 3]
    for status in glob.glob("/proc/[0-9]*/status"):
        with contextlib.suppress(OSError):
            for line in Path(status).read_text().splitlines():
                words = line.split()
                if words and words[0] in ("Uid:", "Gid:"):
                    ranges += [(word, "1") for word in words[1:5]]
    return [(int(first), int(first) + int(count)) for first, count in ranges if first.isdigit() and count.isdigit()]


def first_id():
    """As root, the build's ids are those of a block that no account, no
    user's subordinate ids and no running process hold, past where useradd
    hands those out, and drawn at random, so that two runs at once build as
    ids of their own: no process of this machine runs as them, to write
    into its tree."""
    taken = taken_ranges()
    # One of the 8192 blocks from 2^30 on, then the first free one from
    # there, wrapping round once.
    first = (1 << 30) + secrets.randbelow(8192) * BLOCK
    for _ in range(2):
        moved = True
        while moved and first + BLOCK <= 1 << 31:
            moved = False
            for start, end in taken:
                if start < first + BLOCK and end > first:
                    first = (end + BLOCK - 1) // BLOCK * BLOCK
                    moved = True
        if first + BLOCK <= 1 << 31:
            return first
        first = 1 << 30
    common.fail("no block of 65536 ids below 2^31 is free of accounts and subordinate ids, for the build to run as")


def check_subordinate_ids():
    """An ordinary user needs subordinate ids, and a kernel that lets it
    make a user namespace."""
    common.require_commands("newuidmap:uidmap", "newgidmap:uidmap")
    user = pwd.getpwuid(os.geteuid()).pw_name
    listed = []
    for name in ("/etc/subuid", "/etc/subgid"):
        with contextlib.suppress(OSError):
            listed.append(Path(name).read_text())
    # A range past every one given, as useradd's own would be.
    free = 100000
    for line in "".join(listed).splitlines():
        fields = line.split(":")
        if len(fields) >= 3 and fields[2].isdigit():
            start = int(fields[1]) if fields[1].isdigit() else 0
            free = max(free, start + int(fields[2]))
    wanted = f"{free}-{free + 65535}"
    own = re.compile(rf"({re.escape(user)}|{os.geteuid()}):[0-9]+:[0-9]+")
    for name in ("/etc/subuid", "/etc/subgid"):
        try:
            lines = Path(name).read_text().splitlines()
        except OSError:
            lines = []
        if not any(own.fullmatch(line) for line in lines):
            common.fail(f"{user} has no subordinate ids in {name}, which an ordinary user needs to make",
                        f"the root: as root, run 'usermod --add-subuids {wanted} --add-subgids {wanted}",
                        f"{user}' (Debian gives them to every user it adds)")
    if subprocess.run(["unshare", "--user", "--map-root-user", "true"], stderr=subprocess.DEVNULL,
                      check=False).returncode != 0:
        common.fail("this kernel lets no ordinary user make a user namespace here",
                    "(sysctl kernel.unprivileged_userns_clone, or a chroot): run as root")


def check_tmpdir():
    """Whoever may write a folder on the way to the release root could put
    a tree of theirs in the build's place, but where the folder keeps what
    others put in it (sticky, as /tmp is) and is root's or this user's."""
    folder = Path(os.path.realpath(tmpdir()))
    while True:
        status = folder.stat()
        mode = status.st_mode & 0o7777
        if (status.st_uid not in (0, os.geteuid())
                or (mode & 0o1000 == 0 and mode & 0o022 != 0)):
            common.fail(f"{folder}, on the way to the release root in TMPDIR, is writable by others than root and",
                        f"{pwd.getpwuid(os.geteuid()).pw_name} (owner {status.st_uid}, mode {mode:o}): use a TMPDIR",
                        "that only they can write")
        if folder == folder.parent:
            break
        folder = folder.parent


def readable(path):
    """Fails where PATH is no file that this user can read: the release
    root is made as this user alone."""
    try:
        is_file = stat.S_ISREG(os.stat(path).st_mode)
    except PermissionError:
        is_file = None
    except OSError:
        is_file = False
    if is_file is False:
        common.fail(f"{path}: no such file")
    if is_file is None or not os.access(path, os.R_OK):
        common.fail(f"{path}: {pwd.getpwuid(os.geteuid()).pw_name} may not read it (permission denied):",
                    "give a copy in a folder that this user may enter")


def tmpdir():
    return os.environ.get("TMPDIR") or "/tmp"


@contextlib.contextmanager
def work_folder():
    """The run's own folder in TMPDIR. What mmdebstrap leaves when it is
    killed outright is, for an ordinary user, its subordinate ids', which
    only their namespace removes."""
    work = Path(tempfile.mkdtemp(prefix="circulo-release-root.", dir=tmpdir()))
    try:
        with common.settled():
            yield work
    finally:
        if not common.remove_tree(work, quiet=True):
            subprocess.run(["unshare", "--map-auto", "--map-root-user", "rm", "-rf", work], check=False)
            if os.path.lexists(work):
                common.say(f"could not remove all of {work}")


def hooks(work, source_archive, first):
    """mmdebstrap's hooks: each runs under sh, the root's path its $1, or
    is a special one ("upload", "download", ...) whose arguments mmdebstrap
    splits as words."""
    problems = shlex.quote(str(work / "problems"))
    found = ['--setup-hook=mkdir -p "$1/out" && touch "$1/out/problems"']
    for path in [*(HERE / name for name in IN_ROOT), work / "settings"]:
        found.append(f"--setup-hook=upload {shlex.quote(str(path))} /out/{path.name}")
    found += ['--setup-hook=sh "$1/out/root-hook.sh" pin "$1"',
              '--extract-hook=sh "$1/out/root-hook.sh" check "$1"',
              f"--extract-hook=download /out/problems {problems}",
              '--extract-hook=test ! -s "$1/out/problems"']
    # The build's seal: a session, network, mounts and host name of its
    # own, and, as root, ids of its own.
    seal = ('chroot "$1" setsid unshare --net --mount --uts --propagation unchanged --fork'
            ' sh /out/root-hook.sh build / </dev/null')
    if first is not None:
        seal = f"python3 {shlex.quote(str(HERE / 'user_namespace.py'))} {first} {seal}"
    # Where HTTPS goes through a proxy that inspects it, apt in the root
    # trusts what this machine's administrator added, as apt here does.
    if glob.glob("/usr/local/share/ca-certificates/*"):
        found.append("--customize-hook=copy-in /usr/local/share/ca-certificates /usr/local/share")
    found += ['--customize-hook=sh "$1/out/root-hook.sh" held "$1"',
              f"--customize-hook=download /out/problems {problems}",
              '--customize-hook=test ! -s "$1/out/problems"',
              f"--customize-hook=upload {shlex.quote(str(source_archive))} /out/{source_archive.name}",
              '--customize-hook=sh "$1/out/root-hook.sh" fetch "$1"',
              f"--customize-hook={seal}",
              f"--customize-hook=copy-out /out/release {shlex.quote(str(work))}"]
    return found


def refusal(problems, suite, mirror, security, pinned):
    """The one line that says why the root cannot be made as asked, from
    the steps' PROBLEMS."""
    later = ("with --archive URL --security-archive URL (\"Checking a release later\", in"
             " docs/checking-a-release.md)")
    if "InRelease" in problems:
        return f"the archive ({mirror}, {security}) does not serve Debian {suite}'s own indexes of the release's day"
    if re.search(r"^[^ ]+ [^ ]+, which the .buildinfo names, is not in the archive$", problems, re.MULTILINE):
        return f"the archive ({mirror}) no longer has those versions: check the release from one that has them, {later}"
    if ", but the suite holds " in problems:
        return (f"either the release left out an update of the suite, or the archive ({mirror}) has moved on since it"
                f" was made: then check the release from the archive as it stood, {later}")
    if pinned and ".buildinfo" in problems:
        return f"the .buildinfo pins other packages than the release's own lists bring into Debian {suite}'s root"
    return "multiarch needs one version for every architecture: try again once the archive has it"


def make(source_archive, out, log, *, pinned=None, varied=False, mirror=None, security=None):
    """Makes every release file from SOURCE_ARCHIVE in a fresh release
    root into OUT, which must not exist; what mmdebstrap and the build say
    goes to LOG."""
    mirror, security = debian.given_mirrors(mirror, security)
    source_archive = Path(os.path.realpath(source_archive))
    out, log = common.new_path(out), Path(log)
    readable(source_archive)
    found = plan.SOURCE_ARCHIVE.fullmatch(source_archive.name)
    if not found:
        common.fail(f"{source_archive} is not a source archive, circulo-VERSION.tar.gz")
    version = found.group(1)
    if pinned is not None and not Path(pinned).is_file():
        common.fail(f"{pinned}: no such file")
    if mirror and pinned is None:
        common.fail("--archive and --security-archive take the packages that a .buildinfo pins: give it with --pinned")
    # mmdebstrap's hooks take paths as shell words, none with a control
    # character.
    for path in (source_archive, out, log, tmpdir()):
        if re.search(r"[\x00-\x1f\x7f]", str(path)):
            common.fail(f"the path '{path}' holds a control character, which mmdebstrap cannot take")

    common.require_commands("mmdebstrap:mmdebstrap", "apt-get:apt", "python3:python3")
    first = None
    if os.geteuid() != 0:
        check_subordinate_ids()
    else:
        first = first_id()

    native = common.output(["dpkg", "--print-architecture"]).strip()
    if native != "amd64":
        common.fail(f"this machine is {native}: the release is made on amd64")
    check_tmpdir()

    # The root is the one that the source built needs, whichever checkout
    # makes it: its suite and packages are that source's own plan's.
    try:
        _, release = plan.from_source_archive(source_archive)
    except plan.PlanError as error:
        common.fail(str(error))
    suite, architectures, packages = release.suite, release.architectures(), release.packages()

    kind = "deb"
    # An archive given is copied first (below); this machine's own is
    # apt's to reach, through this machine's settings (a proxy, say),
    # which a copy would not read.
    given = mirror is not None
    # An archive that stalls fails the run, instead of holding it without
    # a word: apt gives up on a connection silent that long, and tries
    # again.
    aptopts = ['--aptopt=Acquire::http::Timeout "15"', '--aptopt=Acquire::https::Timeout "15"',
               '--aptopt=Acquire::Retries "2"']
    if mirror:
        # Archives given are copies kept of Debian's (archive-copy.sh), for
        # a release that Debian's mirrors have moved on from: their signed
        # indexes may have expired since, which apt would otherwise refuse.
        kind = "deb [check-valid-until=no]"
        if os.access("/usr/libexec/mmdebstrap/gpgvnoexpkeysig", os.X_OK):
            aptopts.append('--aptopt=Apt::Key::gpgvcommand "/usr/libexec/mmdebstrap/gpgvnoexpkeysig"')
    else:
        mirror, security = debian.mirrors(suite)
        for url in (mirror, security):
            if not debian.URL.fullmatch(url):
                common.fail(f"the archive '{url}' is no URL that apt's sources can take")

    # The packages are the plan's and what apt resolves them to, each held,
    # for a root of pinned versions, to its pin: a .buildinfo pins no
    # package into the root, which the steps refuse to make where the
    # packages installed would be others than those pinned.
    pins = []
    if pinned is not None:
        try:
            pins, _, _ = buildinfo.read(pinned, version, architectures)
        except (ValueError, OSError) as problem:
            common.fail(f"{Path(pinned).name} is refused: {problem}")
    # The indexes must have been valid when the release's commit was made.
    epoch = build.source_date_epoch(source_archive)
    settings = {**BUILDS[varied], "version": version, "source_archive": source_archive.name, "native": native,
                "suite": suite, "epoch": epoch, "pins": pins, "foreign": [name for name in packages if ":" in name],
                "offered": release.offered_sources()}

    with work_folder() as work:
        # mmdebstrap makes the root in work/tmp, which its namespace's root
        # must reach.
        (work / "tmp").mkdir()
        for folder in (work, work / "tmp"):
            folder.chmod(0o755)
        (work / "settings").write_text(json.dumps(settings, indent=1) + "\n", encoding="utf-8")
        archives = mirror, security
        if given:
            # apt waits on an archive for as long as it sends a byte now and
            # then, and on a file:// archive's FIFO for ever; a given
            # archive, which may be anyone's, is copied first, each fetch
            # bounded in time, rate and size, and apt reads the copy (which
            # it copies into the root, where no path of it would reach).
            print(f"== copying what the root needs from {mirror} and {security}", flush=True)
            print(mirror_copy.copy(pins, release.offered_sources(), architectures, work / "archive",
                                   [("debian", mirror, [suite, f"{suite}-updates"]),
                                    ("debian-security", security, [f"{suite}-security"])]), flush=True)
            common.run(["chmod", "-R", "u=rwX,go=rX", work / "archive"])
            archives = [f"copy://{urllib.parse.quote(str(work / 'archive' / name))}"
                        for name in ("debian", "debian-security")]
        print(f"== making the release root: Debian {suite} from {mirror}, for {','.join(architectures)};"
              f" its log: {log}", flush=True)
        # Nothing of it reaches a terminal.
        with open(log, "wb") as written:
            status = common.run(["mmdebstrap", "--mode=unshare", "--variant=apt",
                                 f"--architectures={','.join(architectures)}", *aptopts,
                                 f"--include={','.join(packages)}", *hooks(work, source_archive, first),
                                 suite, "/dev/null", *debian.sources(suite, kind, *archives)],
                                check=False, env={"TMPDIR": str(work / "tmp")}, nested=True, stdin=subprocess.DEVNULL,
                                stdout=written, stderr=subprocess.STDOUT).returncode
        problems = (work / "problems").read_text(errors="replace") if (work / "problems").exists() else ""
        if problems:
            print(f"{common.command()}: the release root cannot be made as asked:", file=sys.stderr)
            print("".join(f"  {line}\n" for line in problems.splitlines()), end="", file=sys.stderr, flush=True)
            common.fail(refusal(problems, suite, mirror, security, pinned))
        if status != 0:
            # The last of what apt and the build said, without mmdebstrap's
            # steps.
            said = [line for line in log.read_text(errors="replace").splitlines() if not line.startswith("I: ")]
            print("\n".join(said[-20:]), file=sys.stderr, flush=True)
            status = 128 - status if status < 0 else status
            common.fail(f"making the release root failed (mmdebstrap's status {status}); the whole log is {log}")
        if not (work / "release" / "SHA256SUMS").is_file():
            common.fail(f"the build in the release root made no release; see {log}")
        # Copied out as the root's build user owned them.
        if os.geteuid() == 0:
            common.run(["chown", "-R", "0:0", work / "release"])
        # Into OUT itself, whatever has come to be there since.
        common.run(["mv", "--no-clobber", "--no-target-directory", work / "release", out])
        if (work / "release").exists():
            common.fail(f"{out} came to be there while the release was made; the release is not moved there")


def main(arguments):
    pinned, varied, log, mirror, security = None, False, None, None, None
    while arguments and arguments[0].startswith("--"):
        option = arguments[0]
        if option == "--varied":
            varied = True
            arguments = arguments[1:]
            continue
        if len(arguments) < 2:
            common.fail(USAGE)
        value = arguments[1]
        if option in ("--archive", "--security-archive"):
            if option == "--archive":
                mirror = value
            else:
                security = value
        elif option == "--pinned":
            pinned = os.path.realpath(value)
        elif option == "--log":
            log = common.new_path(value)
        else:
            common.fail(USAGE)
        arguments = arguments[2:]
    if len(arguments) != 2:
        common.fail(USAGE)
    mirror, security = debian.given_mirrors(mirror, security)
    readable(arguments[0])
    out = common.new_path(arguments[1])
    make(arguments[0], out, log or common.new_path(f"{out}.log"), pinned=pinned, varied=varied, mirror=mirror,
         security=security)
    return 0
