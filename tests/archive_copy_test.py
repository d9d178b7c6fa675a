# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The archive's copy reads of an InRelease file only the text that Debian
signed: this machine's own InRelease files from Debian give their text,
and a copy with text around the signature, or with a signed line changed,
is refused. Exits 77, skipped, where apt has no InRelease from Debian.

usage: archive_copy_test.py [--verbose]
"""

import glob
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))

import archive_copy  # noqa: E402

RELEASES = [Path(path).read_bytes() for path in sorted(glob.glob("/var/lib/apt/lists/*_InRelease"))]
RELEASES = [release for release in RELEASES if b"\nOrigin: Debian\n" in release]


class SignedText(unittest.TestCase):
    def test_debian_signed(self):
        for release in RELEASES:
            text = archive_copy.signed_text(release, "InRelease")
            self.assertIn("\nSHA256:\n", text)
            self.assertNotIn("PGP", text)

    def test_refused(self):
        release = RELEASES[0]
        signed_line = release.split(b"\n")[3]
        doctored = {
            "holds more than a signed text": [
                release + b" 0123 1 main/binary-amd64/Packages.xz\n",
                b"Origin: Elsewhere\n" + release,
            ],
            "is not signed by Debian": [release.replace(signed_line, signed_line + b"x", 1)],
        }
        for reason, copies in doctored.items():
            for copy in copies:
                with self.subTest(reason=reason), self.assertRaisesRegex(archive_copy.Problem, reason):
                    archive_copy.signed_text(copy, "InRelease")


if __name__ == "__main__":
    if not RELEASES:
        print("archive_copy_test.py: apt has no InRelease file from Debian here: run apt-get update")
        sys.exit(77)
    unittest.main()
