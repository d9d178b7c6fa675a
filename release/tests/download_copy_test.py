# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""A download is copied only as a release can be: a folder of regular
files passes; one of more entries than a release has, or more bytes in
all, is refused, as is an entry that is a link or a FIFO, whether it was so
when looked at or came to be so before it was opened, and a file that grows
while it is read. Each on a small folder made here, the limits made small
where they are sizes.

usage: download_copy_test.py [--verbose]
"""

import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import common  # noqa: E402
import download_copy  # noqa: E402


class DownloadCopy(unittest.TestCase):
    def made(self):
        """A download of three files, in a folder of its own."""
        self.folder = Path(tempfile.mkdtemp(prefix="download_copy_test."))
        self.addCleanup(shutil.rmtree, self.folder)
        self.download = self.folder / "download"
        self.download.mkdir()
        for name in ("SHA256SUMS", "circulo-1.0.0.buildinfo", "circulo-1.0.0.tar.gz"):
            (self.download / name).write_bytes(b"x" * 600)
        self.tarball = self.download / "circulo-1.0.0.tar.gz"
        self.decoy = self.folder / "decoy"
        self.decoy.write_bytes(b"x")

    def copied(self):
        return download_copy.copied(self.download, self.folder / "copy")

    def refused(self, reason):
        with self.assertRaisesRegex(common.Failure, reason):
            self.copied()

    def test_genuine(self):
        self.made()
        self.assertEqual(self.copied(), "1.0.0")
        for name in os.listdir(self.download):
            self.assertEqual((self.folder / "copy" / name).read_bytes(), (self.download / name).read_bytes())

    def test_refused(self):

        def entries():
            for number in range(download_copy.MAX_ENTRIES - 2):
                (self.download / f"more-{number}").touch()

        def fifo():
            self.tarball.unlink()
            os.mkfifo(self.tarball)

        def link():
            self.tarball.unlink()
            self.tarball.symlink_to(self.decoy)

        # Each: how the download is doctored, the limits it is read with,
        # and the reason it is refused.
        cases = [
            (entries, {}, f"holds more than {download_copy.MAX_ENTRIES} entries: it is no release$"),
            (lambda: None, {"TOTAL_MAX_SIZE": 1500}, "/[^/]+ is refused: with it the download has more than a"
                                                      " release's 1500 bytes$"),
            (lambda: None, {"FILE_MAX_SIZE": 599}, r"/circulo-1\.0\.0\.tar\.gz is refused: it has 600 bytes, more"),
            (fifo, {}, r"/circulo-1\.0\.0\.tar\.gz is refused: it is a FIFO, not a regular file$"),
            (link, {}, r"/circulo-1\.0\.0\.tar\.gz is refused: it is a symbolic link, not a regular file$"),
        ]
        for doctor, limits, reason in cases:
            with self.subTest(reason=reason), mock.patch.dict(download_copy.__dict__, limits):
                self.made()
                doctor()
                self.refused(reason)

    def test_replaced_once_looked_at(self):
        # As where the entry is a regular file when looked at, and is
        # replaced before it is opened: what is opened decides.
        cases = [
            (lambda: os.mkfifo(self.tarball), "it is a FIFO, not a regular file$"),
            (lambda: self.tarball.symlink_to(self.decoy), "it cannot be opened as a regular file: Too many levels"),
        ]
        real_stat = os.stat
        for make, reason in cases:
            with self.subTest(reason=reason):
                self.made()
                self.tarball.unlink()
                make()
                with mock.patch.object(download_copy.os, "stat", lambda *_, **__: real_stat(self.decoy)):
                    self.refused(r"/circulo-1\.0\.0\.tar\.gz is refused: " + reason)

    def test_growing(self):
        # As where whoever can write the download adds to a file once its
        # size has been looked at.
        real_fstat = os.fstat

        def fstat(descriptor):
            found = real_fstat(descriptor)
            if found.st_ino == self.tarball.stat().st_ino:
                with open(self.tarball, "ab") as file:
                    file.write(b"x" * 1000)
            return found

        self.made()
        with mock.patch.dict(download_copy.__dict__, {"FILE_MAX_SIZE": 1000}), \
                mock.patch.object(download_copy.os, "fstat", fstat):
            self.refused(r"/circulo-1\.0\.0\.tar\.gz is refused: it grew, while it was read, past 1000 bytes$")


if __name__ == "__main__":
    unittest.main()
