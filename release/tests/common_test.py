# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""What the release program's jobs share: a tree removed is removed as it
is, a link as a link and never what it points to, and what cannot be
removed is told in one line, the run going on; a file system mounted in
it is left whole.

usage: common_test.py [--verbose] [CASE...]
"""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

RELEASE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RELEASE))

import common  # noqa: E402


class RemoveTree(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="common_test."))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.kept = self.folder / "kept"
        (self.kept / "inside").mkdir(parents=True)
        (self.kept / "inside" / "file").write_text("kept\n")

    def removed(self, path):
        told = io.StringIO()
        with contextlib.redirect_stderr(told), mock.patch.dict(os.environ, {"CIRCULO_COMMAND": "common_test"}):
            gone = common.remove_tree(path)
        return gone, told.getvalue()

    def test_gone(self):
        def link_to_folder(path):
            path.symlink_to(self.kept)

        def dangling_link(path):
            path.symlink_to(self.folder / "nowhere")

        def read_only(path):
            (path / "deeper").mkdir(parents=True)
            (path / "deeper" / "file").write_text("built\n")
            for each in (path / "deeper", path):
                each.chmod(0o500)

        def nothing(_path):
            pass

        for made in (link_to_folder, dangling_link, read_only, nothing):
            with self.subTest(made.__name__):
                path = self.folder / made.__name__
                made(path)
                self.assertEqual(self.removed(path), (True, ""))
                self.assertFalse(os.path.lexists(path))
                self.assertEqual((self.kept / "inside" / "file").read_text(), "kept\n")

    def test_left_told(self):
        path = self.folder / "tree"
        (path / "deeper").mkdir(parents=True)
        for name in ("stuck", "other"):
            (path / "deeper" / name).write_text("")
        unlink = os.unlink

        def refused(name, *arguments, **options):
            if os.path.basename(name) == "stuck":
                raise PermissionError(1, "Operation not permitted", name)
            return unlink(name, *arguments, **options)

        with mock.patch("os.unlink", refused):
            gone, told = self.removed(path)
        self.assertFalse(gone)
        self.assertRegex(told, r"^common_test: could not remove all of .*/tree: .*Operation not permitted.*stuck.*\n$")
        self.assertEqual([each.name for each in path.rglob("*")], ["deeper", "stuck"])

    def test_unopened_left_told(self):
        # What rmtree could not open is told, not opened again.
        path = self.folder / "tree"
        (path / "locked").mkdir(parents=True)
        opened = os.open

        # As os.open, which takes its flags.
        def refused(name, flags, *arguments, **options):
            if os.path.basename(name) == "locked":
                raise PermissionError(13, "Permission denied", name)
            return opened(name, flags, *arguments, **options)

        with mock.patch("os.open", refused):
            gone, told = self.removed(path)
        self.assertFalse(gone)
        self.assertRegex(told, r"^common_test: could not remove all of .*/tree: .*Permission denied.*locked.*\n$")

    def test_mount_left_whole(self):
        # A file system mounted in the tree, as piuparts' root has them:
        # nothing of it is removed, nor the tree that holds it.
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        mount = self.folder / "root with space" / "proc"
        mount.mkdir(parents=True)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", mount], check=True)
        self.addCleanup(subprocess.run, ["umount", mount], check=True)
        (mount / "file").write_text("mounted\n")
        gone, told = self.removed(self.folder / "root with space")
        self.assertFalse(gone)
        self.assertRegex(told, r"^common_test: could not remove all of .*/root with space: .*/root with space/proc"
                               r" is mounted in it\n$")
        self.assertEqual((mount / "file").read_text(), "mounted\n")


if __name__ == "__main__":
    unittest.main()
