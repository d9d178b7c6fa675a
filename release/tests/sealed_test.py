# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The seal a release's program runs in as it is checked
(user_namespace.sealed), on commands of this machine's: one that runs too
long, or writes too much to its standard output or error, is stopped and
told; one that passes is left as it is; and what the seal holds goes with
it when the check is killed. Exits 77, skipped, where not run as root,
as the seal's ids are drawn for root alone.

usage: sealed_test.py [--verbose]
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import common  # noqa: E402
import user_namespace  # noqa: E402


def sealed(test, script, seconds=None):
    """The command that runs SCRIPT sealed, its /program an empty folder
    that goes with TEST."""
    folder = tempfile.TemporaryDirectory(prefix="sealed_test.")
    test.addCleanup(folder.cleanup)
    os.chmod(folder.name, 0o755)
    return [str(word) for word in user_namespace.sealed(folder.name, ["sh", "-c", script], seconds=seconds)]


def command(pid):
    """The name PID runs, while it runs: none once it has ended, though
    this machine's first process may not have reaped it."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_bytes()
    except FileNotFoundError:
        return None
    name, state = fields.split(b" (", 1)[1].rsplit(b") ", 1)
    return None if state.startswith(b"Z") else name


class Bounded(unittest.TestCase):
    def test_told(self):
        # Each: the command, the status it ends with, and how its standard
        # error begins.
        cases = [
            ("echo nine", 0, b""),
            ("exec sleep 100", 124, b"sealed.sh: the program ran for more than 2 seconds\n"),
            ("trap '' TERM; sleep 100", 137, b"sealed.sh: the program ran for more than 2 seconds\n"),
            ("exec yes", 153, b"sealed.sh: the program wrote more than 67108864 bytes to a file\n"),
            ("exec yes >&2", 153, b"sealed.sh: the program wrote more than 67108864 bytes to a file\n"),
        ]
        for script, status, told in cases:
            with self.subTest(script=script):
                start = time.monotonic()
                ran = subprocess.run(sealed(self, script, seconds=2), capture_output=True, timeout=60, check=False)
                self.assertLess(time.monotonic() - start, 30)
                self.assertEqual(ran.returncode, status)
                # The shell may first say which signal ended it.
                self.assertIn(told, ran.stderr[:100])
                self.assertLessEqual(max(len(ran.stdout), len(ran.stderr)), 67108864 + 200)
                if status == 0:
                    self.assertEqual((ran.stdout, ran.stderr), (b"nine\n", b""))

    def test_killed(self):
        check = subprocess.Popen(sealed(self, "exec sleep 100"))
        self.addCleanup(check.wait)
        deadline = time.monotonic() + 10
        while not any(command(pid) == b"sleep" for pid in common.started()):
            self.assertLess(time.monotonic(), deadline, "the sealed command did not start")
            time.sleep(0.1)
        held = common.started() - {check.pid}
        check.send_signal(signal.SIGKILL)
        while any(command(pid) for pid in held):
            self.assertLess(time.monotonic(), deadline + 10, "what the seal held outlived it")
            time.sleep(0.1)

if __name__ == "__main__":
    if os.geteuid() != 0:
        print("sealed_test.py: the seal's ids are drawn as root", file=sys.stderr)
        sys.exit(77)
    unittest.main()
