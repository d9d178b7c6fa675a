# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The release root's last check before its build: each package installed
that the .buildinfo does not pin so, and each pin that is not installed,
is told, in C order; a root installed as pinned passes. On a root folder
of settings alone, dpkg's answer given.

usage: in_root_test.py [--verbose]
"""

import json
import shutil
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import in_root  # noqa: E402

PINS = ["libc6=2.36-9+deb12u13", "libc6:arm64=2.36-9+deb12u13", "zlib1g=1:1.2.13.dfsg-1"]


class Held(unittest.TestCase):
    def test_told(self):
        root = Path(tempfile.mkdtemp(prefix="in_root_test."))
        self.addCleanup(shutil.rmtree, root)
        (root / "out").mkdir()
        (root / "out" / "settings").write_text(json.dumps({"native": "amd64", "pins": PINS}))
        # Each: what is installed, and the problems told.
        cases = [
            (PINS, []),
            (PINS[:2], ["zlib1g 1:1.2.13.dfsg-1, which the .buildinfo names, is not installed in the root"]),
            ([*PINS[:2], "zlib1g=1:1.2.13.dfsg-2", "Zz=1"],
             ["Zz 1 is installed in the root, but the .buildinfo does not pin it so",
              "zlib1g 1:1.2.13.dfsg-2 is installed in the root, but the .buildinfo does not pin it so",
              "zlib1g 1:1.2.13.dfsg-1, which the .buildinfo names, is not installed in the root"]),
        ]
        for installed, problems in cases:
            with self.subTest(installed=installed), \
                    mock.patch.object(in_root, "installed_packages", return_value=set(installed)):
                in_root.held(str(root))
                self.assertEqual((root / "out" / "problems").read_text().splitlines(), problems)


if __name__ == "__main__":
    unittest.main()
