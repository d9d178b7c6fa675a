# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""What the release program's jobs share: how they fail, how they run
other programs (from argument lists, never from a shell's string), and how
a run ends when a signal ends it: everything it started is ended too."""

import contextlib
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)


def command():
    """The command the user ran, which every message names, whichever job
    of it fails."""
    return os.environ.get("CIRCULO_COMMAND") or "release"


class Failure(Exception):
    """A run that cannot go on; its message is told as one line."""


class Ended(BaseException):
    """A signal that ends the run: what it started is ended, what it made
    is cleaned up, and it exits as the signal would have it."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def fail(*words):
    raise Failure(" ".join(words))


def say(*words):
    print(f"{command()}: {' '.join(words)}", file=sys.stderr, flush=True)


def _ended(number, _frame):
    for each in ENDING_SIGNALS:
        signal.signal(each, signal.SIG_IGN)
    raise Ended(number)


def started():
    """Every process that this one started, and theirs, as /proc has them."""
    parents = {}
    for entry in os.scandir("/proc"):
        if entry.name.isdigit():
            try:
                stat = Path(entry.path, "stat").read_text()
            except OSError:
                continue
            parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])
    tree, grew = {os.getpid()}, True
    while grew:
        grown = {pid for pid, parent in parents.items() if parent in tree} - tree
        tree |= grown
        grew = bool(grown)
    return tree - {os.getpid()}


def end_started(grace):
    """Ends everything started: SIGTERM, GRACE seconds to go, then SIGKILL."""
    processes = started()
    for pid in processes:
        with contextlib.suppress(OSError):
            os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and any(_runs(pid) for pid in processes):
        time.sleep(0.1)
    for pid in processes | started():
        with contextlib.suppress(OSError):
            os.kill(pid, signal.SIGKILL)
    with contextlib.suppress(ChildProcessError):
        while os.waitpid(-1, 0)[0] > 0:
            pass


def end_all_started():
    """Ends everything started, as a signal that ends the run does."""
    end_started(grace())


@contextlib.contextmanager
def settled():
    """Where a signal ends the run inside, what the run started is ended
    before what is cleaned up on the way out: nothing is left writing
    there, and no folder is pulled from under a root with file systems
    mounted in it."""
    try:
        yield
    except Ended:
        end_all_started()
        raise


def _runs(pid):
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    # A zombie of this run's own has ended, though kill still finds it.
    with contextlib.suppress(OSError):
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    return False


def grace():
    """The seconds that what a run started has to end once a signal ends
    the run: where another command of the release started this one, its
    own cleaning up must end before that one's grace is out."""
    return 8 if os.environ.get("CIRCULO_NESTED") else 15


def main(job, arguments):
    """Runs JOB(arguments) as the whole run: a failure is one line on
    standard error and status 1; a signal ends what was started, then the
    run, with 128 and the signal's number."""
    for each in ENDING_SIGNALS:
        signal.signal(each, _ended)
    try:
        status = job(arguments)
    except Failure as failure:
        say(str(failure))
        status = 1
    except Ended as ended:
        end_all_started()
        say(f"ended by {signal.Signals(ended.number).name}")
        status = 128 + ended.number
    sys.exit(status or 0)


def run(arguments, *, check=True, quiet=False, input=None, env=None, nested=False, **options):
    """Runs a command, an argument list, and waits for it; fails, naming
    it, where it fails, unless CHECK is false. Returns its status, and its
    standard output and error where they are captured (stdout=PIPE), as
    subprocess.run does. A signal that ends the run reaches the command
    through end_started(), with time to clean up: it is not killed here.
    NESTED says that the command runs jobs of this program's own, whose
    grace must end within this one's; no other command hears of it, as the
    sealed build must see only the environment its seal sets."""
    environment = {**os.environ, **({"CIRCULO_NESTED": "1"} if nested else {}), **(env or {})}
    if quiet:
        options.setdefault("stdout", subprocess.DEVNULL)
    if input is not None:
        options["stdin"] = subprocess.PIPE
    words = [str(word) for word in arguments]
    process = subprocess.Popen(words, env=environment, **options)
    stdout, stderr = process.communicate(input)
    if check and process.returncode != 0:
        raise Failure(f"{Path(words[0]).name} failed (status {process.returncode})")
    return subprocess.CompletedProcess(words, process.returncode, stdout, stderr)


def told(arguments, *, merged=False, **options):
    """What a command prints, as text, and whether it passed, which it need
    not: its errors dropped, or MERGED into what it prints."""
    done = run(arguments, check=False, stdout=subprocess.PIPE, text=True,
               stderr=subprocess.STDOUT if merged else subprocess.DEVNULL, **options)
    return done.stdout, done.returncode == 0


def output(arguments, **options):
    """The standard output of a command, as text."""
    return run(arguments, stdout=subprocess.PIPE, text=True, **options).stdout


def require_commands(*entries):
    """Fails, naming each command not found with the Debian package that
    has it; each entry is COMMAND:PACKAGE."""
    missing = [f"{name} (Debian package {package})" for name, package in (entry.split(":") for entry in entries)
               if shutil.which(name) is None]
    if missing:
        fail("not found:", ", ".join(missing))


@contextlib.contextmanager
def scratch(prefix, folder=None):
    """A folder of the run's own, removed with all it holds as the run ends,
    however it ends."""
    path = Path(tempfile.mkdtemp(prefix=prefix, dir=folder))
    try:
        with settled():
            yield path
    finally:
        remove_tree(path)


def mounted_in(path):
    """Every mount point at or under PATH, as this process's mount
    namespace has them (the kernel escapes a space and the like in octal)."""
    with open("/proc/self/mountinfo", encoding="utf-8", errors="surrogateescape") as mounts:
        points = [re.sub(r"\\([0-7]{3})", lambda code: chr(int(code.group(1), 8)), line.split()[4])
                  for line in mounts]
    return [point for point in points if os.path.commonpath([point, os.path.abspath(path)]) == os.path.abspath(path)]


def remove_tree(path, *, quiet=False):
    """Removes PATH with all it holds, a link as a link, never what it
    points to, nor anything of a file system mounted in it, which it then
    leaves whole. Whatever cannot be removed is said in one line, unless
    QUIET, and the run goes on; returns whether PATH is gone."""
    left = []

    def writable(function, failed, info):
        # A folder left read-only by a build is made writable to be
        # emptied; what could not be opened or listed is left.
        if function not in (os.unlink, os.rmdir):
            if not isinstance(info[1], FileNotFoundError):
                left.append(info[1])
            return
        with contextlib.suppress(OSError):
            os.chmod(os.path.dirname(failed), 0o700)
        try:
            function(failed)
        except FileNotFoundError:
            pass
        except OSError as error:
            left.append(error)

    mounts = [] if os.path.islink(path) else mounted_in(path)
    if mounts:
        left += [f"{point} is mounted in it" for point in mounts]
    elif os.path.islink(path):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        except OSError as error:
            left.append(error)
    else:
        shutil.rmtree(path, onerror=writable)
    if left and not quiet:
        say(f"could not remove all of {path}: {left[0]}", *([f"({len(left)} things left)"] if len(left) > 1 else []))
    return not left


def new_path(name):
    """The absolute path of NAME, which must not exist yet, not even as a
    dangling link, through which a file would be written to wherever it
    points; its folder's own links are followed."""
    path = Path(name)
    if path.exists() or path.is_symlink():
        fail(f"{name} is there already")
    return Path(os.path.realpath(path.parent)) / path.name


def shown(text, lines=10):
    """TEXT, of a download, as a terminal may only show it: each byte but
    printable ASCII escaped, and of its lines only the first LINES, saying
    how many more there were."""
    data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text
    escaped = []
    for line in data.split(b"\n"):
        escaped.append("".join(chr(byte) if 32 <= byte < 127 and byte != 92 else
                               {9: "\\t", 92: "\\\\"}.get(byte, f"\\{byte:03o}") for byte in line))
    if escaped and escaped[-1] == "":
        escaped.pop()
    more = len(escaped) - lines
    return "\n".join(escaped[:lines] + ([f"({more} more lines left out)"] if more > 0 else []))


def kind(mode):
    """What a file of MODE is, where it is no regular file, as a message
    names it."""
    for test, what in ((stat.S_ISLNK, "a symbolic link"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISDIR, "a folder"),
                       (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
                       (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return what
    return "no regular file"


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def how_files_differ(file, made):
    """How FILE differs from MADE, from what reading them tells safely,
    with nothing of them unpacked: one line for the terminal, then the
    lines for a log."""
    sizes = [os.path.getsize(file), os.path.getsize(made)]
    sums = [sha256(file), sha256(made)]
    first = None
    with open(file, "rb") as one, open(made, "rb") as other:
        offset = 0
        while first is None:
            a, b = one.read(1 << 16), other.read(1 << 16)
            if a != b:
                # Where one is the start of the other, they differ where it ends.
                same = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
                first = offset + same + 1
            elif not a:
                first = offset + 1
            offset += len(a)
    return [f"{sizes[0]} bytes downloaded, {sizes[1]} made again; the first that differs is byte {first}",
            f"  downloaded: {sizes[0]} bytes, SHA-256 {sums[0]}",
            f"  made again: {sizes[1]} bytes, SHA-256 {sums[1]}",
            f"  the first byte that differs: byte {first}"]
