# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""A .buildinfo is read only as a release writes it: a small one of the
release's fields gives its pins and files; each doctored copy of it is
refused, naming the line and why, a field or a pin given twice among them.

usage: buildinfo_test.py [--verbose]
"""

import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import buildinfo  # noqa: E402

GENUINE = f"""Format: 1.0
Source: circulo
Binary: circulo
Architecture: source amd64 arm64
Version: 1.0.0
Checksums-Md5:
 {"0" * 32} 5 circulo-1.0.0.tar.gz
Checksums-Sha1:
 {"1" * 40} 5 circulo-1.0.0.tar.gz
Checksums-Sha256:
 {"2" * 64} 5 circulo-1.0.0.tar.gz
Build-Origin: Debian
Build-Architecture: amd64
Installed-Build-Depends:
 libc6 (= 2.36-9+deb12u13),
 libc6:arm64 (= 2.36-9+deb12u13),
 zlib1g (= 1:1.2.13.dfsg-1)
Environment:
 SOURCE_DATE_EPOCH="1783814400"
"""


class Read(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="buildinfo_test."))
        self.addCleanup(shutil.rmtree, self.folder)

    def read(self, text):
        path = self.folder / "circulo-1.0.0.buildinfo"
        path.write_text(text)
        return buildinfo.read(path, "1.0.0", ["amd64", "arm64"])

    def test_genuine(self):
        pins, files, epoch = self.read(GENUINE)
        self.assertEqual(pins, ["libc6=2.36-9+deb12u13", "libc6:arm64=2.36-9+deb12u13", "zlib1g=1:1.2.13.dfsg-1"])
        self.assertEqual(files[2], f"sha256 {'2' * 64} 5 circulo-1.0.0.tar.gz")
        self.assertEqual(epoch, 1783814400)

    def test_refused(self):
        # Each: a line of the genuine file, what it is replaced with, and
        # the reason it is refused for.
        cases = [
            ("Binary: circulo", "Binary: circulo\nSource: circulo", "^line 4: Source is given twice$"),
            ("Build-Origin: Debian", "Build-Origin: Debian\nFormat: 1.0", "^line 13: Format is given twice$"),
            (" libc6 (= 2.36-9+deb12u13),", " libc6 (= 2.36-9+deb12u13),\n libc6 (= 2.36-9+deb12u12),",
             "^line 16: libc6 is listed twice$"),
            (" libc6:arm64 (= 2.36-9+deb12u13),", " libc6:arm64 (= 2.36-9+deb12u13),\n libc6:arm64 (= 2.36-9),",
             "^line 17: libc6:arm64 is listed twice$"),
            (" libc6:arm64 (= 2.36-9+deb12u13),", " libc6:armhf (= 2.36-9+deb12u13),",
             "^line 16: 'armhf' is no architecture that the release builds for$"),
            ("Version: 1.0.0", "Version: 1.0.1", "^line 5: Version is '1.0.1', not '1.0.0'$"),
            ("Build-Origin: Debian", "Build-Origin: Debian\nBuild-Path: /tmp", "^line 13: no .buildinfo of a release"),
            (" zlib1g (= 1:1.2.13.dfsg-1)", " zlib1g (= 1:1.2.13.dfsg-1),", "^line 17: the list's commas are not"),
        ]
        for line, doctored, reason in cases:
            with self.subTest(doctored=doctored), self.assertRaisesRegex(ValueError, reason):
                self.assertIn(f"{line}\n", GENUINE)
                self.read(GENUINE.replace(f"{line}\n", f"{doctored}\n", 1))


if __name__ == "__main__":
    unittest.main()
