# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Runs a command as the root of a user namespace of its own, in which root
is this machine's root and every other id N below 65536 is FIRST + N of the
machine: the release root's build, run by root, thus runs as ids that no
account here has, as it does for an ordinary user, whose subordinate ids
mmdebstrap gives it. The release root's files stay root's. A release's
program that a check runs is sealed so too (sealed()), and more.

Usage: python3 user_namespace.py FIRST COMMAND [ARGUMENT...]
  Run as root. Debian 12's unshare (util-linux 2.38) maps ranges only
  through newuidmap, which lets root map none but its subordinate ids;
  only later ones write the maps themselves when root runs them.
"""
import ctypes
import os
import signal
import sys
from pathlib import Path

CLONE_NEWUSER = 0x10000000
COUNT = 65536
HERE = Path(__file__).resolve().parent


def sealed(folder, command, *, bare=False, seconds=None):
    """The command that runs COMMAND sealed at least as the build is, in a
    root of its own whose /program is FOLDER (sealed.sh, which says what
    else it holds): as an id that no account has, with no network, no
    terminal, and nothing of this machine that it may write. Root's ids
    are drawn as the build's are; an ordinary user's are its subordinate
    ids."""
    import root  # pylint: disable=import-outside-toplevel

    if os.geteuid() == 0:
        ids = [sys.executable, "-B", HERE / "user_namespace.py", str(root.first_id())]
    else:
        root.check_subordinate_ids()
        ids = ["unshare", "--map-auto", "--map-root-user"]
    return [*ids, "setsid", "unshare", "--net", "--mount", "--uts", "--ipc", "--pid", "--fork", "--kill-child",
            "sh", HERE / "sealed.sh", *(["--bare"] if bare else []),
            *(["--seconds", str(seconds)] if seconds else []), folder, *command]


def fail(message):
    sys.exit(f"user_namespace.py: {message}")


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        fail("usage: user_namespace.py FIRST COMMAND [ARGUMENT...]")
    first = int(sys.argv[1])
    command = sys.argv[2:]
    ids = f"0 0 1\n1 {first + 1} {COUNT - 1}\n"
    # A process cannot give its own namespace more than its own id: a child
    # left outside it writes the maps, through this process's own /proc
    # folder, whatever pid namespace /proc shows.
    own = os.open("/proc/self", os.O_RDONLY | os.O_DIRECTORY)
    ready, told = os.pipe()
    writer = os.fork()
    if writer == 0:
        os.close(told)
        if os.read(ready, 1) != b"u":
            os._exit(1)
        try:
            for name in ("uid_map", "gid_map"):
                with open(name, "w", opener=lambda path, flags: os.open(path, flags, dir_fd=own)) as map_file:
                    map_file.write(ids)
        except OSError as error:
            print(f"user_namespace.py: cannot map the namespace's ids: {error}", file=sys.stderr)
            os._exit(1)
        os._exit(0)
    os.close(ready)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWUSER) != 0:
        fail(f"cannot make a user namespace: {os.strerror(ctypes.get_errno())}")
    os.write(told, b"u")
    os.close(told)
    _, status = os.waitpid(writer, 0)
    if status != 0:
        fail("the namespace's ids were not mapped")
    os.close(own)
    # As subprocess does for what it starts: Python ignores these, and an
    # ignored signal is ignored by all the command starts.
    for number in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_DFL)
    try:
        os.execvp(command[0], command)
    except OSError as error:
        fail(f"cannot run {command[0]}: {error.strerror}")


if __name__ == "__main__":
    main()
