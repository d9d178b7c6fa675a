# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The strict readers of a release file's members, and the grammar of
SHA256SUMS, on small files made here: each doctored file below is refused
for its own reason, and the same file undoctored passes. No release is
needed.

usage: members_test.py [--verbose] [CASE...]
"""

import contextlib
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

RELEASE = Path(__file__).resolve().parent.parent
TOP = RELEASE.parent
sys.path[:0] = [str(RELEASE), str(RELEASE / "tests")]

import common  # noqa: E402
import doctor  # noqa: E402
import members  # noqa: E402
import plan  # noqa: E402
import sums  # noqa: E402

TEXT = b"Copyright (c) the circulo authors\n" * 8
PROGRAM = b"MZ\x90\x00\x03" + bytes(256)


def tar_of(*entries):
    """A tar as GNU tar writes it (--format=gnu, root's), of ENTRIES, each
    a name, a type and the name a link links to."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, kind, link in entries:
            info = tarfile.TarInfo(name)
            info.type, info.linkname, info.mode = kind, link, 0o755 if kind == tarfile.DIRTYPE else 0o644
            data = TEXT if kind == tarfile.REGTYPE else b""
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return bytearray(out.getvalue())


TOP_AND_FILE = (("top/", tarfile.DIRTYPE, ""), ("top/a", tarfile.REGTYPE, ""))


class Tar(unittest.TestCase):
    def refused(self, data, reason, files=("a",)):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "file.tar")
            Path(path).write_bytes(data)
            with self.assertRaisesRegex(members.Refused, reason):
                members.hold(path, "top", list(files))

    def test_undoctored_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "file.tar")
            Path(path).write_bytes(tar_of(*TOP_AND_FILE))
            members.hold(path, "top", ["a"])

    def test_doctored(self):
        # Each a tar and the reason it is refused for.
        for data, reason, files in (
                # tar -x makes a hard link to whatever file it names.
                (tar_of(*TOP_AND_FILE, ("top/b", tarfile.LNKTYPE, "top/a")), r"(?m)^< \? 644 0/0 top/b -> top/a$",
                 ("a", "b")),
                # A file and a folder of one name: tar -x keeps the second.
                (tar_of(*TOP_AND_FILE, ("top/a/", tarfile.DIRTYPE, "")), r"holds the member top/a/ twice",
                 ("a",)),
                (doctor.end(tar_of(*TOP_AND_FILE), 1100), r"ends with 1100 bytes of zeros, not two or more",
                 ("a",))):
            with self.subTest(reason=reason):
                self.refused(data, reason, files)

    def test_listings_in_another_order(self):
        # A reader lists what a user unpacks in its order: a member listed
        # out of place is one that the headers did not give there.
        with self.assertRaisesRegex(members.Refused, r"\(the same members, in another order\)"):
            members.agree(["d 755 top/", "f 644 top/a"], ["f 644 top/a", "d 755 top/"], "tar")


class Zip(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        top = Path(self.folder.name) / "top"
        top.mkdir()
        (top / "LICENSE").write_bytes(TEXT)
        (top / "circulo.exe").write_bytes(PROGRAM)
        (top / "circulo.exe").chmod(0o755)
        (top / "LICENSE").chmod(0o644)
        self.path = os.path.join(self.folder.name, "file.zip")
        subprocess.run(["zip", "-q", "-9", "-X", self.path, "top/LICENSE", "top/circulo.exe"], check=True,
                       cwd=self.folder.name, env={**os.environ, "TZ": "UTC0"})
        self.data = Path(self.path).read_bytes()

    def hold(self, data):
        Path(self.path).write_bytes(data)
        members.hold(self.path, "top", ["LICENSE", "circulo.exe"])

    def test_undoctored_passes(self):
        self.hold(self.data)

    def test_doctored(self):
        # Each a doctored zip and the reason it is refused for.
        for data, reason in (
                (doctor.extra(self.data, "top/LICENSE", ("local",), b"UT\x05\x00\x01\x00\x00\x00\x00"),
                 r"top/LICENSE: it has the extra field 0x5455"),
                (doctor.extra(self.data, "top/LICENSE", ("central",), b"ux\x00\x00"),
                 r"top/LICENSE: it has the extra field 0x7875"),
                # Made on MS-DOS: unzip gives the program no mode of its own.
                (doctor.poke(self.data, "top/circulo.exe", "central", 4, "1e00"),
                 r"circulo\.exe: its versions \(made by 1e00, needed 1400\)"),
                # The program marked as text, which unzip -a rewrites; the
                # licence not marked; MS-DOS's hidden and folder attributes.
                (doctor.poke(self.data, "top/circulo.exe", "central", 36, "0100"),
                 r"circulo\.exe: its internal and MS-DOS attributes \(0x0001, 0x0000\) are not .* \(0x0000, "),
                (doctor.poke(self.data, "top/LICENSE", "central", 36, "0000"),
                 r"LICENSE: its internal and MS-DOS attributes \(0x0000, 0x0000\) are not .* \(0x0001, "),
                (doctor.poke(self.data, "top/LICENSE", "central", 38, "02"),
                 r"LICENSE: its internal and MS-DOS attributes \(0x0001, 0x0002\)"),
                (doctor.poke(self.data, "top/circulo.exe", "central", 38, "10"),
                 r"circulo\.exe: its internal and MS-DOS attributes \(0x0000, 0x0010\)")):
            with self.subTest(reason=reason), self.assertRaisesRegex(members.Refused, reason):
                self.hold(data)


class Sums(unittest.TestCase):
    """SHA256SUMS names each file by a name of the release's grammar alone,
    as sha256sum writes it: any other line is refused for what it is,
    before the names are compared."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.plan = plan.from_tree(TOP)
        self.lines = []
        for name in self.plan.release_files("1.0.0"):
            if name != "SHA256SUMS":
                Path(self.folder.name, name).write_bytes(name.encode())
                self.lines.append(f"{hashlib.sha256(name.encode()).hexdigest()}  {name}")

    def check(self, lines):
        Path(self.folder.name, "SHA256SUMS").write_text("".join(f"{line}\n" for line in lines))
        with contextlib.redirect_stderr(io.StringIO()) as told:
            sums.check(self.folder.name, self.plan)
        return told.getvalue()

    def test_undoctored_passes(self):
        self.check(self.lines)

    def test_lines_of_no_file(self):
        digest = "0" * 64
        for line in (f"{digest}  ../SHA256SUMS", f"{digest} *circulo-1.0.0.tar.gz", f"{digest}  .hidden",
                     f"{digest}  circulo 1.0.0", f"{digest}  circulo\\n", f"{digest}  -v"):
            with self.subTest(line=line), self.assertRaisesRegex(common.Failure, "has lines that are no file's"):
                self.check([*self.lines, line])


if __name__ == "__main__":
    unittest.main()
