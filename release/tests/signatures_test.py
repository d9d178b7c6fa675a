# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The allowed signers and signatures of a release, with throwaway keys and
no release: each line below is read as ssh-keygen reads it (its namespaces
as patterns, ssh-keygen itself asked whether each lets its key sign a
release or an attestation), or refused where it lets a key sign both; a key
replaced as packaging/allowed_signers says keeps the releases made before
its replacement good, and no other, however early a .buildinfo dates its
release; a release's folder holds its signature and no other file named
like it; attestations count each key once, in circulo-rebuilt alone, and
never the key that signed the release.

usage: signatures_test.py [--verbose] [CASE...]
"""

import contextlib
import hashlib
import io
import os
import subprocess
import sys
import tempfile
import time
import types
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import check_signatures  # noqa: E402
import common  # noqa: E402
import signatures  # noqa: E402
import sums  # noqa: E402
from buildinfo_test import GENUINE  # noqa: E402

DAY = 24 * 60 * 60
# A key replaced ten days ago: the releases of the days around it are
# checked as of their own time, both long past.
REPLACED = int(time.time()) - 10 * DAY
# The plan of a release of one file besides those of every release.
PLAN = types.SimpleNamespace(architectures=lambda: ["amd64", "arm64"],
                             release_files=lambda version: ["SHA256SUMS", f"circulo-{version}.buildinfo",
                                                            f"circulo-{version}.tar.gz"])


def stamp(epoch):
    return time.strftime("%Y%m%d%H%M%SZ", time.gmtime(epoch))


class Keys(unittest.TestCase):
    """Throwaway keys in a folder of the test's own, and SHA256SUMS, the
    data that they sign."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="circulo-signatures-test."))
        cls.addClassCleanup(common.remove_tree, cls.folder)
        for who in ("maintainer", "old", "rebuilder", "other", "stranger"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", who, "-f", cls.folder / who],
                           check=True)
        cls.data = cls.folder / "SHA256SUMS"
        cls.data.write_text(f"{'0' * 64}  circulo-1.0.0.tar.gz\n")

    def key(self, who):
        return " ".join((self.folder / f"{who}.pub").read_text().split()[:2])

    def allowed(self, *lines):
        path = self.folder / "allowed_signers"
        path.write_text("# who may sign what\n\n" + "".join(f"{line}\n" for line in lines))
        return path

    def signed(self, who, namespace, name=None):
        path = self.folder / (name or f"{who}-{namespace}.sig")
        path.write_bytes(signatures.sign(self.folder / who, namespace, self.data))
        return path

    def refused(self, pattern, job, *arguments):
        with self.assertRaisesRegex(common.Failure, pattern):
            job(*arguments)


class Lines(Keys):
    def test_namespaces_read_as_ssh_keygen_reads_them(self):
        # Options as a line gives them; whether it lets its key sign a
        # release, and an attestation.
        for options, release, rebuilt in (('namespaces="git,circulo-release"', True, False),
                                          ('namespaces="circulo-rel*"', True, False),
                                          ('namespaces="circulo-releas?"', True, False),
                                          ('namespaces="*,!circulo-rebuilt"', True, False),
                                          ('NAMESPACES="circulo-release",valid-after="20200101Z"', True, False),
                                          ('namespaces="circulo-rebuilt"', False, True),
                                          ('namespaces="!circulo-release,*"', False, True),
                                          ('namespaces="git, circulo-release"', False, False),
                                          ('namespaces="CIRCULO-RELEASE"', False, False),
                                          ('namespaces="[c]irculo-release"', False, False),
                                          ('namespaces="circulo-release?"', False, False),
                                          ('namespaces=""', False, False)):
            with self.subTest(options=options):
                allowed = self.allowed(f"m@example.org {options} {self.key('maintainer')} a comment")
                (namespaces,) = signatures.allowed_signers(allowed, "the file")
                for namespace, expected in ((signatures.RELEASE, release), (signatures.REBUILT, rebuilt)):
                    self.assertEqual(signatures.covers(namespaces, namespace), expected, namespace)
                    key, _ = signatures.verify(allowed, "m@example.org", namespace,
                                               self.signed("maintainer", namespace), self.data, None)
                    self.assertEqual(key is not None, expected, f"ssh-keygen, in {namespace}")

    def test_lines_refused(self):
        for line, reason in (('m@example.org KEY', "lets its key sign both a release"),
                             ('m@example.org namespaces="circulo-*" KEY', "lets its key sign both a release"),
                             ('r@example.org namespaces="circulo-r*" KEY', "lets its key sign both a release"),
                             ('m@example.org namespaces="git,circulo-rebuilt,circulo-release" KEY',
                              "lets its key sign both a release"),
                             ('m@example.org namespaces=circulo-release KEY', "is no allowed signer's line"),
                             ('m@example.org signs-all KEY', "is no allowed signer's line"),
                             ('m@example.org namespaces="circulo-release"KEY', "is no allowed signer's line"),
                             ('m@example.org namespaces="git",Namespaces="circulo-release" KEY',
                              "gives an option twice")):
            with self.subTest(line=line):
                allowed = self.allowed(f'o@example.org namespaces="circulo-rebuilt" {self.key("other")}',
                                       line.replace("KEY", self.key("maintainer")))
                self.refused(f"^the file, line 4, {reason}", signatures.allowed_signers, allowed, "the file")

    def test_files_refused(self):
        fifo = self.folder / "fifo"
        os.mkfifo(fifo)
        big = self.allowed(f'm@example.org namespaces="circulo-rebuilt" {self.key("maintainer")}' + " " * (1 << 20))
        for path in (fifo, big):
            with self.subTest(path=path.name):
                self.refused("^the file is no regular file of at most 1048576 bytes$", signatures.allowed_signers,
                             path, "the file")


class Rotation(Keys):
    def test_each_release_checked_as_of_its_commit_time(self):
        # The old key's line bounded by valid-before, its successor's by
        # valid-after, as packaging/allowed_signers says.
        allowed = self.allowed(f'm@example.org namespaces="git,circulo-release",valid-before="{stamp(REPLACED)}" '
                               f'{self.key("old")}',
                               f'm@example.org namespaces="git,circulo-release",valid-after="{stamp(REPLACED)}" '
                               f'{self.key("maintainer")}')
        expired, early = (f"^refused: its key is none that the file allows as of the release's commit time, "
                          f"{signatures.as_of(made)} .*{told}"
                          for made, told in ((REPLACED + DAY, "key has expired"), (REPLACED - DAY, "not yet valid")))
        # Who signs, the commit's time, the time its .buildinfo claims.
        for who, made, claimed, refused in (("old", REPLACED - DAY, REPLACED - DAY, None),
                                            ("maintainer", REPLACED + DAY, REPLACED + DAY, None),
                                            ("old", REPLACED + DAY, REPLACED + DAY, expired),
                                            ("maintainer", REPLACED - DAY, REPLACED - DAY, early),
                                            # Backdated by whoever holds the old key.
                                            ("old", REPLACED + DAY, REPLACED - DAY,
                                             "^circulo-1.0.0.buildinfo is refused: its SOURCE_DATE_EPOCH, "
                                             f"{REPLACED - DAY} .*, is not the commit time of the commit .*, "
                                             f"{REPLACED + DAY} ")):
            with self.subTest(who=who, made=time.ctime(made), claimed=time.ctime(claimed)):
                (self.folder / "circulo-1.0.0.buildinfo").write_text(
                    GENUINE.replace('SOURCE_DATE_EPOCH="1783814400"', f'SOURCE_DATE_EPOCH="{claimed}"'))
                commit = types.SimpleNamespace(time=lambda: made, described="the commit", id="c" * 40)
                signature = self.signed(who, signatures.RELEASE)

                def signer():
                    epoch = signatures.release_time(self.folder, "1.0.0", PLAN, commit)
                    return signatures.release_signer(allowed, "the file", signature, self.data, epoch, "refused:")[0]
                if refused:
                    self.refused(refused, signer)
                else:
                    self.assertEqual(signer(), "m@example.org")


class Beside(Keys):
    def test_only_the_signature_beside_the_release(self):
        # What else the folder of a release of PLAN holds, and the message
        # (None: the release passes).
        folder = self.folder / "release"
        folder.mkdir()
        (folder / "circulo-1.0.0.buildinfo").write_text(GENUINE)
        (folder / "circulo-1.0.0.tar.gz").write_text("source")
        (folder / "SHA256SUMS").write_text("".join(f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {path.name}\n"
                                                   for path in sorted(folder.iterdir())))
        for name, refused in ((None, None),
                              ("SHA256SUMS.sig", None),
                              ("SHA256SUMS.asc", "holds other files than release 1.0.0's"),
                              ("SHA256SUMS.sig.old", "holds other files than release 1.0.0's")):
            with self.subTest(name=name), contextlib.redirect_stderr(io.StringIO()):
                if name:
                    (folder / name).write_text("a signature")
                if refused:
                    self.refused(f"^{folder} {refused}", sums.check, folder, PLAN)
                else:
                    self.assertEqual(sums.check(folder, PLAN), "1.0.0")
                if name:
                    (folder / name).unlink()


class Attestations(Keys):
    def test_each_key_counted_once(self):
        allowed = self.allowed(f'm@example.org namespaces="git,circulo-release" {self.key("maintainer")}',
                               f'm@example.org namespaces="circulo-rebuilt" {self.key("maintainer")}',
                               f'*@rebuild.example namespaces="circulo-rebuilt" {self.key("rebuilder")}',
                               f'g@example.org,o@example.org namespaces="git,circulo-rebuilt" {self.key("other")}')
        folder = self.folder / "attestations" / "1.0.0"
        folder.mkdir(parents=True)
        release_key = signatures.release_signer(allowed, "the file", self.signed("maintainer", signatures.RELEASE),
                                                self.data, REPLACED, "refused:")[1]
        # Who signs each attestation, in which namespace, and what is told.
        for name, who, namespace, told in (
                ("a@rebuild.example", "rebuilder", "circulo-rebuilt", "attested by a@rebuild.example:"),
                ("b@rebuild.example", "rebuilder", "circulo-rebuilt", "not counted: .*: by a@rebuild.example's key again"),
                ("g@example.org", "other", "git", "not counted: .*: no good circulo-rebuilt signature"),
                ("m@example.org", "maintainer", "circulo-rebuilt", "not counted: .*: by the key that signed the release"),
                ("o@example.org", "other", "circulo-rebuilt", "attested by o@example.org:"),
                ("p@rebuild.example", "stranger", "circulo-rebuilt", "not counted: .*: no good circulo-rebuilt")):
            self.signed(who, namespace, f"attestations/1.0.0/{name}.sig")
            with self.subTest(name=name), contextlib.redirect_stdout(io.StringIO()) as printed:
                count = check_signatures.attested(allowed, folder, self.data, REPLACED, release_key)
                self.assertRegex(printed.getvalue().splitlines()[-1], f"^{told}")
                self.assertEqual(count, 1 if name < "o" else 2)


if __name__ == "__main__":
    unittest.main()
