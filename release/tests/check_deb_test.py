# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""What the Debian package's check shows of piuparts' or mmdebstrap's log
as they fail: its last lines, escaped, as the package's program writes
there, read from the log's end alone, however long the log.

usage: check_deb_test.py [--verbose]
"""

import contextlib
import io
import os
import sys
import tempfile
import tracemalloc
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import check_deb  # noqa: E402


class Tail(unittest.TestCase):
    def test_shown(self):
        with tempfile.NamedTemporaryFile(prefix="check_deb_test.") as log:
            # A log of 64 MiB, most of it a hole, ending in a line with an
            # escape code that would clear the terminal.
            log.truncate(64 << 20)
            log.seek(0, os.SEEK_END)
            log.write(b"\nfirst\nsecond\n\x1b[2Jthird\n")
            log.flush()
            told = io.StringIO()
            tracemalloc.start()
            with contextlib.redirect_stderr(told):
                check_deb.tail(log.name, 2)
            peak = tracemalloc.get_traced_memory()[1]
            tracemalloc.stop()
        self.assertEqual(told.getvalue(), "second\n\\033[2Jthird\n")
        self.assertLess(peak, 1 << 20)


if __name__ == "__main__":
    unittest.main()
