# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Copies, from Debian's archives, what a release root of pinned packages
needs, laid out as the archives lay it out, so that any static web server
(or file://) serves it to apt: each suite's signed InRelease, the package
indexes it signs for the architectures asked (by path and by hash), and the
.deb of each package pinned, with the packages NAME-source of the sources
offered, at the versions of those sources pinned. Nothing in it needs
trusting: apt checks the InRelease files against Debian's keys, and all
else against them. Every fetch is bounded in time, rate and size; a file://
archive's files are read only where they are regular files."""

import collections
import concurrent.futures
import errno
import hashlib
import http.client
import itertools
import lzma
import os
import pathlib
import re
import socket
import stat
import subprocess
import threading
import time
import urllib.error
import urllib.parse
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
# (a server that sends a byte now and then); and between its tries. A
# server silent at every try fails the fetch in about two minutes.
Limits = collections.namedtuple("Limits", "read grace rate waits")
LIMITS = Limits(read=30, grace=30, rate=5_000, waits=(1, 2, 4))
# The most an InRelease file may hold, as apt bounds a Release file
# (Acquire::MaxReleaseFileSize); Debian's hold a few hundred kilobytes.
# Every other file's size is signed, in the InRelease or in an index.
RELEASE_MAX_SIZE = 10 << 20
CHUNK = 1 << 16
# Of the fields of each package of an index, those that the copy reads.
KEPT = {"Package", "Architecture", "Version", "Source", "Filename", "Size", "SHA256"}


# Set where the copy ends early (one of its fetches failed, or a signal
# ended the run): every fetch under way ends too, as if late.
ENDED = threading.Event()


class Watch:
    """Ends a fetch that falls behind its limits, or that the copy's end
    ends, whichever read it waits in (a server's headers too), by shutting
    its connections down."""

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
            if self.late is None and ENDED.is_set():
                self.late = "the copy ended before it"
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


def opened(url, limits, watch):
    """What URL serves, to be read from. A file:// URL's file is opened as
    a download's is: never through a link, never waited on (a FIFO), and
    read only where it is a regular file (a device may never end)."""
    if not url.startswith("file:"):
        handlers = [type(base.__name__, (Watched, base), {"watch": watch})
                    for base in (urllib.request.HTTPHandler, urllib.request.HTTPSHandler)]
        return urllib.request.build_opener(*handlers).open(url, timeout=limits.read)
    path = urllib.request.url2pathname(urllib.parse.urlsplit(url).path)
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        told = "it is a symbolic link" if error.errno == errno.ELOOP else error.strerror
        raise Problem(f"cannot fetch {url}: {told}", final=True) from None
    mode = os.fstat(descriptor).st_mode
    if not stat.S_ISREG(mode):
        os.close(descriptor)
        raise Problem(f"cannot fetch {url}: it is {common.kind(mode)}, not a regular file", final=True)
    return open(descriptor, "rb")


def fetch_once(url, into, most, limits):
    watch = Watch(limits)
    try:
        with opened(url, limits, watch) as response, open(into, "wb") as written:
            digest, size = hashlib.sha256(), 0
            # A file:// archive's file has no connection to shut.
            while not watch.late and (chunk := response.read1(CHUNK)):
                size += len(chunk)
                if size > most:
                    raise Problem(f"cannot fetch {url}: it sent more than {most} bytes, more than the file can have",
                                  final=True)
                digest.update(chunk)
                written.write(chunk)
                watch.received = size
            if watch.late:
                raise TimeoutError
            return digest.hexdigest(), size
    except (OSError, http.client.HTTPException) as error:
        if watch.late:
            raise Problem(f"cannot fetch {url}: {watch.late}", ENDED.is_set()) from None
        if isinstance(error, TimeoutError) or isinstance(getattr(error, "reason", None), TimeoutError):
            raise Problem(f"cannot fetch {url}: it sent nothing for {limits.read} seconds") from None
        # What the server answers, such as that it has no such file, is
        # final; a failure to reach it is tried again.
        raise Problem(f"cannot fetch {url}: {error}", isinstance(error, urllib.error.HTTPError)) from None
    finally:
        watch.done.set()


def fetch(url, into, most, limits=LIMITS):
    """Fetches URL into the file INTO, at most MOST bytes of it; returns
    its SHA-256 and size."""
    for wait in (*limits.waits, None):
        try:
            return fetch_once(url, into, most, limits)
        except Problem as problem:
            if wait is None or problem.final:
                raise
        time.sleep(wait)


def target(out, path):
    """Where the archive's file PATH goes in OUT, its folder made."""
    if ".." in path.split("/"):
        raise Problem(f"{path} is no path in an archive")
    found = os.path.join(out, path)
    os.makedirs(os.path.dirname(found), exist_ok=True)
    return found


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
    release = target(out, f"dists/{suite}/InRelease")
    fetch(f"{url}/dists/{suite}/InRelease", release, RELEASE_MAX_SIZE)
    text = signed_text(pathlib.Path(release).read_bytes(), f"{url}/dists/{suite}/InRelease")
    by_hash = re.search(r"^Acquire-By-Hash: yes$", text, re.M) is not None
    signed = re.findall(r"^ ([0-9a-f]{64}) +([0-9]+) (\S+)$", text.split("\nSHA256:\n", 1)[1], re.M)
    sums = {path: (digest, int(size)) for digest, size, path in signed}
    packages = {}
    for architecture in architectures:
        path = f"main/binary-{architecture}/Packages.xz"
        if path not in sums:
            continue
        hashed = f"main/binary-{architecture}/by-hash/SHA256/{sums[path][0]}"
        index = target(out, f"dists/{suite}/{path}")
        # Where the archive has no file by its hash, apt takes it by its path.
        try:
            fetched = fetch(f"{url}/dists/{suite}/{hashed if by_hash else path}", index, sums[path][1])
        except Problem:
            fetched = fetch(f"{url}/dists/{suite}/{path}", index, sums[path][1])
        if fetched != sums[path]:
            raise Problem(f"{url}/dists/{suite}/{path} is not the index that InRelease signs")
        os.link(index, target(out, f"dists/{suite}/{hashed}"))
        # Read a line at a time: the index, unpacked, is many times its size.
        fields = {}
        with lzma.open(index, "rt", encoding="utf-8") as lines:
            for line in itertools.chain(lines, ["\n"]):
                if line == "\n" and fields:
                    packages[fields["Package"], fields["Architecture"], fields["Version"]] = fields
                    fields = {}
                elif (found := re.match(r"([A-Za-z0-9-]+): (.*)", line)) and found[1] in KEPT:
                    fields[found[1]] = found[2]
    return packages


def copy_package(url, out, fields):
    path, size = fields["Filename"], fields.get("Size", "")
    if not POOL_PATH.fullmatch(path) or not size.isdigit():
        raise Problem(f"{path} is no file of an archive's pool")
    if fetch(f"{url}/{path}", target(out, path), int(size)) != (fields["SHA256"], int(size)):
        raise Problem(f"{url}/{path} is not the package that the index names")
    return int(size)


def copy(pins, sources, architectures, out, archives):
    """Copies, into OUT, each archive of ARCHIVES, (NAME, URL, SUITES),
    as OUT/NAME: the SUITES' indexes and the packages of PINS
    (PACKAGE[:ARCH]=VERSION each, the first of ARCHITECTURES where none is
    named), each from the first archive and suite that has it, and of the
    SOURCES offered; fails naming what cannot be copied, else returns what
    was copied, in a few words."""
    suites, found, missing = [], {}, []

    def take(label, name, architecture, version):
        for url, copied, packages in suites:
            for arch in (architecture, "all"):
                if (name, arch, version) in packages:
                    found[label] = url, copied, packages[name, arch, version]
                    return
        missing.append(label)

    try:
        for name, url, names in archives:
            url, copied = url.rstrip("/"), os.path.join(out, name)
            suites += [(url, copied, copy_suite(url, suite, architectures, copied)) for suite in names]
        for line in pins:
            pin, version = line.split("=", 1)
            name, _, architecture = pin.partition(":")
            architecture = architecture or architectures[0]
            take(f"{name}:{architecture} {version}", name, architecture, version)
        for source in sources:
            versions = set()
            for _, _, fields in found.values():
                match = re.fullmatch(r"(\S+)(?: \((\S+)\))?", fields.get("Source", fields["Package"]))
                if match[1] == source:
                    versions.add(match[2] or fields["Version"])
            for version in sorted(versions):
                take(f"{source}-source {version}", f"{source}-source", "all", version)
        if missing:
            raise Problem("the archives no longer have " + ", ".join(missing))
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=8)
        try:
            # The first to fail ends the copy, whichever others are under way.
            done, _ = concurrent.futures.wait([pool.submit(copy_package, *where) for where in found.values()],
                                              return_when=concurrent.futures.FIRST_EXCEPTION)
            total = sum(future.result() for future in done)
        finally:
            # Where one fails, or a signal ends the run, no other is begun,
            # and those under way end.
            ENDED.set()
            pool.shutdown(cancel_futures=True)
            ENDED.clear()
    except Problem as problem:
        common.fail(str(problem))
    return f"{len(found)} packages ({total // 1000000} MB) and the indexes of {len(suites)} suites"
