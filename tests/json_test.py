# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The JSON that the notices' writer and the bill of materials' writer write:
Debian's versions in package URLs, whatever an epoch, "~" or "+" they hold;
any text in a field, control characters too, read back as it was; and the
bill laid out as the releases that CMake wrote it in are.

usage: json_test.py [--verbose] [CASE...]
"""

import json
import sys
import unittest
from pathlib import Path

top = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(top / "cmake"), str(top / "scripts")]

import bill_of_materials  # noqa: E402
import third_party_notices  # noqa: E402

WRITERS = (third_party_notices, bill_of_materials)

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

    def test_notices_component(self):
        component = third_party_notices.component("glibc", "2:6.2.1~rc1+b2", "MIT", [], "bookworm")
        self.assertEqual(component["purl"], "pkg:deb/debian/glibc@2%3A6.2.1~rc1%2Bb2?arch=source&distro=bookworm")
        self.assertEqual(component["version"], "2:6.2.1~rc1+b2")


class ControlCharacters(unittest.TestCase):
    def test_components(self):
        components = [third_party_notices.component(TEXT, TEXT, TEXT, [TEXT, TEXT], TEXT)]
        read = json.loads(third_party_notices.json_text(components))
        self.assertEqual(read, components)
        self.assertEqual(read[0]["licenses"][0]["expression"], TEXT)

    def test_bill_of_materials(self):
        bill = {"name": TEXT, TEXT: [TEXT, {"components": [{TEXT: TEXT}]}], "empty": [], "none": {}}
        text = bill_of_materials.cmake_json(bill)
        self.assertEqual(json.loads(text), bill)
        self.assertEqual(json.loads(text)[TEXT][1]["components"][0][TEXT], TEXT)


class CMakeLayout(unittest.TestCase):
    def test_layout(self):
        # What CMake's string(JSON) makes of the same value.
        wanted = """\
{
  "a" : "\\u00e9\\u0001\\ud83d\\ude00/",
  "b" : [ 1, 2, "x" ],
  "e" : [],
  "n" :
  [
    [ 1 ],
    []
  ],
  "o" : {},
  "version" : 1,
  "z" :
  [
    {
      "k" :
      [
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
      ]
    }
  ]
}"""
        value = {
            "z": [{"k": ["a" * 43, "b" * 57]}],
            "version": 1,
            "o": {},
            "n": [[1], []],
            "e": [],
            "b": [1, 2, "x"],
            "a": "é\x01😀/",
        }
        # CMake ends with a space the line of a key whose value opens below it.
        self.assertEqual(bill_of_materials.cmake_json(value), wanted.replace(" :\n", " : \n"))


if __name__ == "__main__":
    unittest.main()
