# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Copies, from Debian's archives, what a release root of pinned packages
needs, laid out as the archives lay it out, so that any static web server
(or file://) serves it to apt: each suite's signed InRelease, the package
indexes it signs for the architectures asked (by path and by hash), and the
.deb of each package pinned. Nothing in it needs trusting: apt checks the
InRelease files against Debian's keys, and all else against them.

usage: mirror_copy.py PINS SOURCES ARCHITECTURES OUT NAME URL SUITES [NAME URL SUITES...]

PINS is a file of PACKAGE[:ARCH]=VERSION lines, the first of ARCHITECTURES
(comma-separated) the packages' own where none is given. SOURCES names the
Debian sources whose NAME-source package, at the version of that source
pinned, is copied too. The archive at each URL is copied to OUT/NAME, with
the SUITES given (comma-separated); a pin is taken from the first archive
and suite that has it.
"""

import collections
import concurrent.futures
import hashlib
import http.client
import lzma
import os
import pathlib
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import common

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
POOL_PATH = re.compile(r"pool/[A-Za-z0-9][A-Za-z0-9._+~/-]*\.deb")


class Problem(Exception):
    def __init__(self, message, final=False):
        super().__init__(message)
        self.final = final


# How long a fetch may wait: for any one read (a server gone silent); and
# for a whole file, a first stretch and then, on average, a minimum rate
# (a server that sends a byte now and then); and between its tries.
Limits = collections.namedtuple("Limits", "read grace rate waits")
LIMITS = Limits(read=60, grace=30, rate=5_000, waits=(1, 2, 4))


class Watch:
    """Ends a fetch that falls behind its limits, whichever read it waits
    in (a server's headers too), by shutting its connections down."""

    def __init__(self, limits):
        self.limits, self.received, self.late, self.sockets = limits, 0, None, []
        self.start, self.done = time.monotonic(), threading.Event()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while not self.done.wait(0.1):
            elapsed = time.monotonic() - self.start
            if self.late is None and elapsed > self.limits.grace + self.received / self.limits.rate:
                self.late = (f"it sent {self.received} bytes in {elapsed:.0f} seconds, less than"
                             f" {self.limits.rate} bytes a second after the first {self.limits.grace}")
            # Again each time: a socket may connect after it is late.
            for connected in self.sockets if self.late else ():
                try:
                    connected.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def connection(self, kind):
        # Its socket as connected, which the response reads on after urllib
        # has let the connection go.
        sockets = self.sockets

        class Connection(kind):
            def connect(self):
                super().connect()
                sockets.append(self.sock)

        return Connection


class Watched:
    def do_open(self, http_class, request, **options):
        return super().do_open(self.watch.connection(http_class), request, **options)


def fetch_once(url, limits):
    watch = Watch(limits)
    handlers = [type(base.__name__, (Watched, base), {"watch": watch})
                for base in (urllib.request.HTTPHandler, urllib.request.HTTPSHandler)]
    try:
        with urllib.request.build_opener(*handlers).open(url, timeout=limits.read) as response:
            data = bytearray()
            while chunk := response.read1(1 << 16):
                data += chunk
                watch.received = len(data)
            if watch.late:
                raise TimeoutError
            return bytes(data)
    except (OSError, http.client.HTTPException) as error:
        if watch.late:
            raise Problem(f"cannot fetch {url}: {watch.late}") from None
        if isinstance(error, TimeoutError) or isinstance(getattr(error, "reason", None), TimeoutError):
            raise Problem(f"cannot fetch {url}: it sent nothing for {limits.read} seconds") from None
        # What the server answers, such as that it has no such file, is
        # final; a failure to reach it is tried again.
        raise Problem(f"cannot fetch {url}: {error}", isinstance(error, urllib.error.HTTPError)) from None
    finally:
        watch.done.set()


def fetch(url, limits=LIMITS):
    for wait in (*limits.waits, None):
        try:
            return fetch_once(url, limits)
        except Problem as problem:
            if wait is None or problem.final:
                raise
        time.sleep(wait)


def store(out, path, data):
    if ".." in path.split("/"):
        raise Problem(f"{path} is no path in an archive")
    target = os.path.join(out, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as file:
        file.write(data)


def signed_text(release, where, keyring=KEYRING):
    """The text of an InRelease file that Debian signed, which alone is
    read: gpgv passes a file with more around the signed text, which apt
    would refuse."""
    if not (release.startswith(b"-----BEGIN PGP SIGNED MESSAGE-----\n")
            and release.endswith(b"\n-----END PGP SIGNATURE-----\n")):
        raise Problem(f"{where} holds more than a signed text")
    verified = subprocess.run(["gpgv", "--keyring", keyring, "--output", "-", "-"], input=release,
                              capture_output=True)
    if verified.returncode != 0:
        raise Problem(f"{where} is not signed by Debian: {verified.stderr.decode()}")
    return verified.stdout.decode()


def copy_suite(url, suite, architectures, out):
    """Returns the fields of each package of the suite's indexes, by its
    name, architecture and version."""
    release = fetch(f"{url}/dists/{suite}/InRelease")
    text = signed_text(release, f"{url}/dists/{suite}/InRelease")
    store(out, f"dists/{suite}/InRelease", release)
    by_hash = re.search(r"^Acquire-By-Hash: yes$", text, re.M) is not None
    signed = re.findall(r"^ ([0-9a-f]{64}) +([0-9]+) (\S+)$", text.split("\nSHA256:\n", 1)[1], re.M)
    sums = {path: (digest, int(size)) for digest, size, path in signed}
    packages = {}
    for architecture in architectures:
        path = f"main/binary-{architecture}/Packages.xz"
        if path not in sums:
            continue
        digest, size = sums[path]
        hashed = f"main/binary-{architecture}/by-hash/SHA256/{digest}"
        # Where the archive has no file by its hash, apt takes it by its path.
        try:
            data = fetch(f"{url}/dists/{suite}/{hashed if by_hash else path}")
        except Problem:
            data = fetch(f"{url}/dists/{suite}/{path}")
        if hashlib.sha256(data).hexdigest() != digest or len(data) != size:
            raise Problem(f"{url}/dists/{suite}/{path} is not the index that InRelease signs")
        store(out, f"dists/{suite}/{path}", data)
        store(out, f"dists/{suite}/{hashed}", data)
        for block in lzma.decompress(data).decode().split("\n\n"):
            if fields := dict(re.findall(r"^([A-Za-z0-9-]+): (.*)", block, re.M)):
                packages[fields["Package"], fields["Architecture"], fields["Version"]] = fields
    return packages


def copy_package(url, out, fields):
    path = fields["Filename"]
    if not POOL_PATH.fullmatch(path):
        raise Problem(f"{path} is no file of an archive's pool")
    data = fetch(f"{url}/{path}")
    if hashlib.sha256(data).hexdigest() != fields["SHA256"]:
        raise Problem(f"{url}/{path} is not the package that the index names")
    store(out, path, data)
    return len(data)


def main(arguments):
    if len(arguments) < 7 or len(arguments) % 3 != 1:
        common.fail(__doc__.split("\n\n")[1])
    pins, sources, architectures, out = arguments[0], arguments[1], arguments[2].split(","), arguments[3]
    suites, found, missing = [], {}, []

    def take(label, name, architecture, version):
        for url, copy, packages in suites:
            for arch in (architecture, "all"):
                if (name, arch, version) in packages:
                    found[label] = url, copy, packages[name, arch, version]
                    return
        missing.append(label)

    try:
        for index in range(4, len(arguments), 3):
            name, url, names = arguments[index : index + 3]
            url, copy = url.rstrip("/"), os.path.join(out, name)
            suites += [(url, copy, copy_suite(url, suite, architectures, copy)) for suite in names.split(",")]
        for line in pathlib.Path(pins).read_text().split():
            pin, version = line.split("=", 1)
            name, _, architecture = pin.partition(":")
            architecture = architecture or architectures[0]
            take(f"{name}:{architecture} {version}", name, architecture, version)
        for source in filter(None, sources.split(",")):
            versions = set()
            for _, _, fields in found.values():
                match = re.fullmatch(r"(\S+)(?: \((\S+)\))?", fields.get("Source", fields["Package"]))
                if match[1] == source:
                    versions.add(match[2] or fields["Version"])
            for version in sorted(versions):
                take(f"{source}-source {version}", f"{source}-source", "all", version)
        if missing:
            raise Problem("the archives no longer have " + ", ".join(missing))
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            total = sum(pool.map(lambda where: copy_package(*where), found.values()))
    except Problem as problem:
        common.fail(str(problem))
    print(f"{len(found)} packages ({total // 1000000} MB) and the indexes of {len(suites)} suites")


if __name__ == "__main__":
    common.main(main, sys.argv[1:])
