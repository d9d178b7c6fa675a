# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The Debian mirrors that apt reaches on this machine, and the sources
lines of a suite in them: a root without the suite's updates and security
updates is not the suite that Debian gives, so both mirrors are needed."""

import re
import subprocess
from pathlib import Path

import common

# A URL goes into apt's sources as one word, with none of the characters
# that its options or a shell would read.
URL = re.compile(r"[a-z+]+://[A-Za-z0-9._~:/@%+=,-]+")
# Of those, the archives that may be given in place of this machine's.
GIVEN_URL = re.compile(r"(https?|file)://[A-Za-z0-9._~:/@%+=,-]+")


def mirror(label):
    """The URL of the Debian mirror that apt reaches here for LABEL
    (Debian, or Debian-Security), or None."""
    found = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI)", f"Label: {label}"],
                           capture_output=True, text=True, check=False)
    lines = found.stdout.splitlines()
    return lines[0] if found.returncode == 0 and lines else None


def host_codename(default):
    try:
        text = Path("/etc/os-release").read_text()
    except OSError:
        return default
    found = re.search(r"^VERSION_CODENAME=\"?([a-z]+)\"?$", text, re.MULTILINE)
    return found.group(1) if found else default


def mirrors(suite):
    """This machine's Debian mirror and security mirror, whichever Debian
    release it runs, or a failure naming the sources line that it lacks;
    SUITE stands for the machine's own release where it names none."""
    found, security = mirror("Debian"), mirror("Debian-Security")
    codename = host_codename(suite)
    if not found:
        common.fail("apt's sources here lack Debian's archive (a sources line such as",
                    f"'deb MIRROR {codename} main', MIRROR your Debian mirror): add it, then run apt-get update")
    if not security:
        common.fail("apt's sources here lack Debian's security archive (a sources line such as",
                    f"'deb MIRROR {codename}-security main', MIRROR your mirror of Debian's security",
                    "updates): add it, then run apt-get update")
    for url in (found, security):
        if not URL.fullmatch(url):
            common.fail(f"the archive '{url}' is no URL that apt's sources can take")
    return found, security


def sources(suite, kind, mirror, security):
    """The sources lines of SUITE, its updates and its security updates,
    each begun with KIND (deb, or deb with options)."""
    return [f"{kind} {mirror} {suite} main", f"{kind} {mirror} {suite}-updates main",
            f"{kind} {security} {suite}-security main"]


def given_mirrors(mirror, security):
    """MIRROR and SECURITY, the archives given for the root in place of
    this machine's, once both are found fit, or both None: checked before
    anything is copied or built."""
    for option, value in (("--archive", mirror), ("--security-archive", security)):
        if value is not None and not GIVEN_URL.fullmatch(value):
            common.fail(f"{option} '{value}' is no http://, https:// or file:// URL")
    if (mirror is None) != (security is None):
        common.fail("--archive and --security-archive go together")
    return mirror, security

def main(arguments):
    """Prints the sources lines of SUITE from this machine's mirrors."""
    if len(arguments) != 1 or not re.fullmatch(r"[a-z]+", arguments[0]):
        common.fail("usage: python3 -B release sources SUITE")
    print("\n".join(sources(arguments[0], "deb", *mirrors(arguments[0]))))
    return 0
