# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""A release root's indexes are held to the suite asked for: the InRelease
files of Debian's bookworm, bookworm-updates and bookworm-security, fetched
from this machine's mirrors, pass, as of the day each was signed; one
suite's file served under another's name is refused for its Codename, one of
another origin for its Origin and Label, one that expired before the
release's commit for its Valid-Until, and one signed too long before it for
its Date; a text that gives a field twice, or a date that cannot be read, is
refused too, as are several InRelease files for one suite.

usage: suite_indexes_test.py [--verbose]
"""

import atexit
import email.utils
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import debian  # noqa: E402
import mirror_copy  # noqa: E402
import suite_indexes  # noqa: E402

SUITE = "bookworm"


def fetched(folder):
    """Each suite's InRelease file, fetched into FOLDER: this machine's own
    lists are those of whichever Debian release it runs."""
    mirror, security = debian.mirrors(SUITE)
    files = {}
    for codename in (SUITE, f"{SUITE}-updates", f"{SUITE}-security"):
        url = (security if codename.endswith("-security") else mirror).rstrip("/") + f"/dists/{codename}/InRelease"
        files[codename] = folder / codename
        try:
            mirror_copy.fetch(url, files[codename], mirror_copy.RELEASE_MAX_SIZE)
        except mirror_copy.Problem as problem:
            sys.exit(f"suite_indexes_test.py: {problem}")
    return files


FETCHED = Path(tempfile.mkdtemp())
atexit.register(shutil.rmtree, FETCHED)
FILES = fetched(FETCHED)


def field(codename, name):
    text = mirror_copy.signed_text(FILES[codename].read_bytes(), codename)
    match = re.search(rf"^{name}: (.*)$", text, re.M)
    return match and match[1]


def date(codename, name):
    return int(email.utils.parsedate_to_datetime(field(codename, name)).timestamp())


# A commit made when the newest of the files was signed, which each of
# them was still valid for.
EPOCH = max(date(codename, "Date") for codename in FILES)


class SuiteIndexes(unittest.TestCase):
    def setUp(self):
        self.lists = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.lists)

    def lay_out(self, files):
        """Puts each InRelease file given, by the suite that it is to be
        served as, where apt would keep it."""
        for codename, path in files.items():
            shutil.copy(path, self.lists / f"deb.example.org_debian_dists_{codename}_InRelease")

    def problems(self, epoch=EPOCH):
        return suite_indexes.lists_problems(self.lists, SUITE, epoch)

    def test_genuine(self):
        self.lay_out(FILES)
        self.assertEqual(self.problems(), [])

    def test_another_suite(self):
        # bookworm's and bookworm-updates' have the same Origin and Label:
        # Codename alone tells them apart.
        self.lay_out({**FILES, f"{SUITE}-updates": FILES[SUITE]})
        self.assertEqual(len(self.problems()), 1)
        self.assertRegex(self.problems()[0], f"^{SUITE}-updates's InRelease: its Codename is '{SUITE}', not")

    def test_another_origin(self):
        self.lay_out({**FILES, SUITE: FILES[f"{SUITE}-security"]})
        reasons = " ".join(self.problems())
        for name in ("Codename", "Label"):
            self.assertRegex(reasons, f"its {name} is '[^']*', not")
        # Origin, the same in both files, is checked from the fields alone.
        text = mirror_copy.signed_text(FILES[SUITE].read_bytes(), SUITE)
        problems = suite_indexes.release_problems(text.replace("Origin: Debian", "Origin: Ubuntu"), SUITE, "Debian",
                                                  EPOCH, "InRelease")
        self.assertEqual(len(problems), 1)
        self.assertRegex(problems[0], "its Origin is 'Ubuntu', not 'Debian'")

    def test_expired_before_commit(self):
        expiring = [codename for codename in FILES if field(codename, "Valid-Until")]
        if not expiring:
            self.skipTest("no InRelease here has a Valid-Until")
        self.lay_out(FILES)
        until = min(date(codename, "Valid-Until") for codename in expiring)
        self.assertEqual(self.problems(until), [])
        problems = self.problems(until + 1)
        self.assertTrue(problems)
        for problem in problems:
            self.assertRegex(problem, "InRelease: it was valid until .*, before the release's commit of .* was made")

    def test_doctored_fields(self):
        # A suite's own fields, signed a day before a commit of 2026-07-12;
        # each row changes them, and tells the one problem it must bring.
        genuine = "Origin: Debian\nLabel: Debian\nCodename: bookworm\nDate: Sat, 11 Jul 2026 10:16:37 UTC\n"
        epoch = 1783814400
        oldest = f"Date: {email.utils.formatdate(epoch - suite_indexes.MAX_AGE_DAYS * 86400, usegmt=True)}"
        cases = [
            (genuine, epoch, None),
            (genuine.replace("Date: Sat, 11 Jul 2026 10:16:37 UTC", oldest), epoch, None),
            (genuine.replace("Date: Sat, 11 Jul 2026 10:16:37 UTC", oldest), epoch + 1,
             r"^InRelease: bookworm's indexes were signed on .*, more than 732 days before the release's commit of"
             r" 2026-07-12, .* not the suite's of the release's day$"),
            (genuine.replace("Date: Sat, 11 Jul 2026 10:16:37 UTC\n", ""), epoch,
             "^InRelease: it gives no Date, which Debian sets on every suite's InRelease$"),
            (genuine.replace("10:16:37", "10:16:3x"), epoch, r"^InRelease: its Date 'Sat, 11 Jul 2026 10:16:3x UTC'"),
            (genuine + "Valid-Until: Sat, 18 Jul 2026 10:16:37 UTC\n", epoch, None),
            (genuine + "Valid-Until: Sat, 11 Jul 2026 10:16:37 UTC\n", epoch,
             "^InRelease: it was valid until Sat, 11 Jul 2026 10:16:37 UTC, before the release's commit of 2026-07-12"),
            (genuine + "Valid-Until: someday\n", epoch, "^InRelease: its Valid-Until 'someday' is no date$"),
        ]
        for text, at, reason in cases:
            with self.subTest(text=text, epoch=at):
                problems = suite_indexes.release_problems(text, "bookworm", "Debian", at, "InRelease")
                self.assertEqual(len(problems), reason is not None, problems)
                if reason:
                    self.assertRegex(problems[0], reason)
        for name in ("Codename", "Date", "Valid-Until"):
            with self.subTest(twice=name), self.assertRaisesRegex(mirror_copy.Problem, f"^InRelease gives {name} twice$"):
                suite_indexes.release_problems(f"{genuine}Valid-Until: Sat, 18 Jul 2026 10:16:37 UTC\n{name}: bookworm\n",
                                               "bookworm", "Debian", epoch, "InRelease")

    def test_several_for_a_suite(self):
        self.lay_out(FILES)
        shutil.copy(FILES[SUITE], self.lists / f"elsewhere.example.org_debian_dists_{SUITE}_InRelease")
        self.assertEqual(self.problems(), [f"apt read 2 InRelease files for {SUITE}, not one: Debian's archive"
                                           " signs each suite's indexes in its InRelease"])

    def test_missing_or_unsigned(self):
        self.lay_out({codename: path for codename, path in FILES.items() if codename != f"{SUITE}-security"})
        self.assertRegex(" ".join(self.problems()), f"apt read 0 InRelease files for {SUITE}-security, not one")
        doctored = self.lists / f"deb.example.org_debian-security_dists_{SUITE}-security_InRelease"
        doctored.write_bytes(FILES[f"{SUITE}-security"].read_bytes().replace(b"Label: Debian-Security",
                                                                               b"Label: Debian-Securitx"))
        self.assertRegex(" ".join(self.problems()), "is not signed by Debian")


if __name__ == "__main__":
    unittest.main()
