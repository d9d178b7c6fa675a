# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The JSON that the notices' writer and the bill of materials' writer write:
Debian's versions in package URLs, whatever an epoch, "~" or "+" they hold;
and any text in a field, control characters too, read back as it was.

usage: json_test.py [--verbose] [CASE...]
"""

import json
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import bill_of_materials  # noqa: E402
import notices  # noqa: E402

WRITERS = (notices, bill_of_materials)

# Every control character, and the characters that JSON's strings escape.
TEXT = "".join(map(chr, range(0x20))) + ' a "quoted" back\\slash, \x7f, é and 😀'


class PackageUrlVersions(unittest.TestCase):
    CASES = {
        "2.36-9+deb12u15": "2.36-9%2Bdeb12u15",
        "1:4.4.33-2": "1%3A4.4.33-2",
        "8.0~repack-4": "8.0~repack-4",
        "2:6.2.1~rc1+b2": "2%3A6.2.1~rc1%2Bb2",
        "10.0.0-3": "10.0.0-3",
    }

    def test_each_writer(self):
        for writer in WRITERS:
            for version, wanted in self.CASES.items():
                with self.subTest(writer=writer.__name__, version=version):
                    self.assertEqual(writer.purl_version(version), wanted)

    def test_one_writer(self):
        # One function writes every package URL's version, so that the
        # notices' and the bill's cannot drift apart.
        self.assertIs(notices.purl_version, bill_of_materials.purl_version)

    def test_notices_component(self):
        component = notices.component("glibc", "2:6.2.1~rc1+b2", "MIT", [], "bookworm")
        self.assertEqual(component["purl"], "pkg:deb/debian/glibc@2%3A6.2.1~rc1%2Bb2?arch=source&distro=bookworm")
        self.assertEqual(component["version"], "2:6.2.1~rc1+b2")


class ControlCharacters(unittest.TestCase):
    def test_components(self):
        components = [notices.component(TEXT, TEXT, TEXT, [TEXT, TEXT], TEXT)]
        read = json.loads(notices.json_text(components))
        self.assertEqual(read, components)
        self.assertEqual(read[0]["licenses"][0]["expression"], TEXT)

    def test_bill_of_materials(self):
        # A program's components, as its build writes them, through the bill.
        with tempfile.TemporaryDirectory() as release, tempfile.TemporaryDirectory() as build:
            program = "circulo-1.0.0-x86_64-linux.tar.gz"
            Path(release, program).write_bytes(b"program")
            Path(release, "circulo-1.0.0.tar.gz").write_bytes(b"source")
            components = Path(build, "components.json")
            components.write_text(notices.json_text([notices.component(
                "glibc", TEXT, TEXT, [TEXT], "bookworm")]), encoding="utf-8")
            bill = bill_of_materials.bill(release, "circulo-1.0.0.cdx.json", TEXT, {program: components}, 0)
        read = json.loads(bill_of_materials.json_text(bill))
        self.assertEqual(read, bill)
        circulo = read["components"][0]["components"][0]
        self.assertEqual(circulo["version"], TEXT)
        self.assertEqual(circulo["components"][0]["description"], "From Debian's packages " + TEXT)


if __name__ == "__main__":
    unittest.main()
