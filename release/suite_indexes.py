# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Holds the indexes that apt read for a release root to the Debian suite
asked for: each of SUITE, SUITE-updates and SUITE-security must come with an
InRelease file that Debian signed, whose signed text names that suite and
Debian, that was signed no longer before the release's commit than Debian
leaves a suite unsigned anew, and that was still valid when the commit was
made.
apt itself only warns where an archive serves another suite under the name
asked for, and checks no expiry where the root comes from an archive as it
stood (--archive), which is the case that needs it.

usage: suite_indexes.py LISTS SUITE EPOCH
  LISTS is apt's lists folder, EPOCH the release's commit time in seconds.
  Prints each problem found, a line each, and exits 1 where there is one
  (2 where it is used wrongly).
"""

import email.utils
import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import mirror_copy  # noqa: E402

# Suite is left alone: Debian calls bookworm "stable" while it is the
# newest release and "oldstable" once the next is out, so the one field
# would refuse a release checked after that day, or one made before it.
# The codename is what never changes.
SUITES = {"": "Debian", "-updates": "Debian", "-security": "Debian-Security"}
# Debian signs a suite's indexes anew at each of its point releases (and
# its updates and security updates more often), but a release's last point
# release comes as its long-term support begins, about two years before
# that ends: a suite's own InRelease may be that old on a genuine day, and
# no older. Older, it is an earlier day's, which lacks the updates since.
MAX_AGE_DAYS = 2 * 366


def release_fields(text, where):
    """The single-line fields of a Release text, each given once."""
    fields = {}
    for name, value in re.findall(r"^([A-Za-z0-9-]+):[ \t]*(.*)$", text, re.M):
        if name in fields:
            raise mirror_copy.Problem(f"{where} gives {name} twice")
        fields[name] = value.strip()
    return fields


def release_problems(text, codename, label, epoch, where):
    """What is wrong with a suite's signed Release text, as the suite
    CODENAME of Debian's archive LABEL of a commit made at EPOCH."""
    fields = release_fields(text, where)
    problems = []
    for name, wanted in (("Codename", codename), ("Origin", "Debian"), ("Label", label)):
        if fields.get(name) != wanted:
            problems.append(f"{where}: its {name} is {fields.get(name, 'not given')!r}, not {wanted!r}:"
                            f" the archive does not serve Debian's {codename} under that name")
    day = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    # Debian sets Date on every suite's, and Valid-Until on some.
    signed, until = (date(fields, name, where, problems) for name in ("Date", "Valid-Until"))
    if "Date" not in fields:
        problems.append(f"{where}: it gives no Date, which Debian sets on every suite's InRelease")
    elif signed is not None and signed < epoch - MAX_AGE_DAYS * 86400:
        problems.append(f"{where}: {codename}'s indexes were signed on {fields['Date']}, more than {MAX_AGE_DAYS}"
                        f" days before the release's commit of {day}, and Debian signs every suite anew more"
                        " often: those are an earlier day's indexes, not the suite's of the release's day")
    if until is not None and until < epoch:
        problems.append(f"{where}: it was valid until {fields['Valid-Until']}, before the release's"
                        f" commit of {day} was made: those are not the suite's indexes of that day")
    return problems


def date(fields, name, where, problems):
    """The field NAME's date in seconds, or None where it is not given or,
    told in PROBLEMS, is no date."""
    if name not in fields:
        return None
    try:
        return email.utils.parsedate_to_datetime(fields[name]).timestamp()
    except (TypeError, ValueError):
        problems.append(f"{where}: its {name} {fields[name]!r} is no date")
        return None


def lists_problems(lists, suite, epoch, keyring=mirror_copy.KEYRING):
    problems = []
    for suffix, label in SUITES.items():
        codename = suite + suffix
        # apt writes a "_" of the URL as "%5f", so a name ends thus only
        # for the suite itself.
        found = sorted(Path(lists).glob(f"*_dists_{codename}_InRelease"))
        if len(found) != 1:
            problems.append(f"apt read {len(found)} InRelease files for {codename}, not one: Debian's archive"
                            " signs each suite's indexes in its InRelease")
            continue
        where = f"{codename}'s InRelease"
        try:
            text = mirror_copy.signed_text(found[0].read_bytes(), where, keyring)
            problems += release_problems(text, codename, label, epoch, where)
        except mirror_copy.Problem as problem:
            problems.append(str(problem))
    return problems


def main(arguments):
    if len(arguments) != 3 or not arguments[2].isdigit():
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    problems = lists_problems(arguments[0], arguments[1], int(arguments[2]))
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main(sys.argv[1:])
