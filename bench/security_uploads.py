# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""How long a release can be made again from Debian's live archive: the
security archive keeps one version of each package, so each security upload
of a package that the release root pins ends the window in which the root
can be made from it. Reads, from the Debian changelog in each package of an
archive copy (scripts/archive-copy.sh), the security uploads of the year
before DATE, and prints how many there were, on how many days, and the
median and the longest gap between those days.

usage: security_uploads.py COPY [DATE]   (DATE as YYYY-MM-DD, today by default)
"""

import datetime
import gzip
import io
import pathlib
import re
import statistics
import subprocess
import sys
import tarfile

ENTRY = re.compile(r"^(\S+) \(([^)]+)\) ([^;]+);.*?^ -- [^\n]*?  ([^\n]+)$", re.M | re.S)


def changelogs(deb):
    """Each Debian changelog that the package holds (not links to another's)."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for member in archive:
            if member.isreg() and re.search(r"/changelog\.Debian(\.[^/]+)?\.gz$", member.name):
                yield gzip.decompress(archive.extractfile(member).read()).decode(errors="replace")


def main(arguments):
    if len(arguments) not in (1, 2):
        sys.exit(__doc__.split("\n\n")[1])
    end = datetime.date.fromisoformat(arguments[1]) if len(arguments) == 2 else datetime.date.today()
    start = end - datetime.timedelta(days=365)
    uploads = {}
    for deb in pathlib.Path(arguments[0]).rglob("*.deb"):
        for text in changelogs(deb):
            for source, version, distribution, date in ENTRY.findall(text):
                if distribution.strip().endswith("-security"):
                    day = datetime.datetime.strptime(date.strip(), "%a, %d %b %Y %H:%M:%S %z").date()
                    if start <= day <= end:
                        uploads[(source, version)] = day
    days = sorted(set(uploads.values()))
    gaps = [(later - earlier).days for earlier, later in zip(days, days[1:])]
    print(f"from {start} to {end}: {len(uploads)} security uploads of the root's packages, on {len(days)} days")
    if gaps:
        print(f"days between them: median {statistics.median(gaps):g}, longest {max(gaps)}")


if __name__ == "__main__":
    main(sys.argv[1:])
