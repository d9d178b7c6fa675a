# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""A release root's indexes are held to the suite asked for: the InRelease files
of Debian's bookworm, bookworm-updates and bookworm-security, fetched from
this machine's mirrors, pass, as of the day each was signed; one suite's
file served under another's name is refused for its Codename, one of
another origin for its Origin and Label, and one that expired before the
release's commit for its Valid-Until.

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
        try:
            data = mirror_copy.fetch(url)
        except mirror_copy.Problem as problem:
            sys.exit(f"suite_indexes_test.py: {problem}")
        files[codename] = folder / codename
        files[codename].write_bytes(data)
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
            self.assertRegex(problem, "InRelease: it was valid until .*, before the release's commit was made")

    def test_missing_or_unsigned(self):
        self.lay_out({codename: path for codename, path in FILES.items() if codename != f"{SUITE}-security"})
        self.assertRegex(" ".join(self.problems()), f"apt read 0 InRelease files for {SUITE}-security, not one")
        doctored = self.lists / f"deb.example.org_debian-security_dists_{SUITE}-security_InRelease"
        doctored.write_bytes(FILES[f"{SUITE}-security"].read_bytes().replace(b"Label: Debian-Security",
                                                                               b"Label: Debian-Securitx"))
        self.assertRegex(" ".join(self.problems()), "is not signed by Debian")


if __name__ == "__main__":
    unittest.main()
