# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The archive's copy reads of an InRelease file only the text that Debian
signed: this machine's own InRelease files from Debian give their text,
and a copy with text around the signature, or with a signed line changed,
is refused. Exits 77, skipped, where apt has no InRelease from Debian.
Its fetches are bounded: a server on 127.0.0.1 that goes silent, or sends
a byte now and then, in its headers or in the file, fails the fetch within
the limits given, naming the URL and what it waited for, as does one that
sends more than the file can have, and one still sending as the copy ends; one that sends the file at once passes.
A file:// archive's file is read only where it is a regular file: a FIFO,
a device or a link fails the fetch at once. The copy of a small suite
lays it out as served; a package or an index other than the one signed
for is refused, as is a pin that the suite lacks, and where one fetch
fails the copy ends at once, whichever others are under way.

usage: mirror_copy_test.py [--verbose]
"""

import glob
import hashlib
import http.server
import lzma
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import common  # noqa: E402
import mirror_copy  # noqa: E402

RELEASES = [Path(path).read_bytes() for path in sorted(glob.glob("/var/lib/apt/lists/*_InRelease"))]
RELEASES = [release for release in RELEASES if b"\nOrigin: Debian\n" in release]


class SignedText(unittest.TestCase):
    def test_debian_signed(self):
        for release in RELEASES:
            text = mirror_copy.signed_text(release, "InRelease")
            self.assertIn("\nSHA256:\n", text)
            self.assertNotIn("PGP", text)

    def test_refused(self):
        release = RELEASES[0]
        signed_line = release.split(b"\n")[3]
        doctored = {
            "holds more than a signed text": [
                release + b" 0123 1 main/binary-amd64/Packages.xz\n",
                b"Origin: Elsewhere\n" + release,
            ],
            "is not signed by Debian": [release.replace(signed_line, signed_line + b"x", 1)],
        }
        for reason, copies in doctored.items():
            for copy in copies:
                with self.subTest(reason=reason), self.assertRaisesRegex(mirror_copy.Problem, reason):
                    mirror_copy.signed_text(copy, "InRelease")


class SlowServer:
    """Serves, to every request on 127.0.0.1, the response RESPONSE, a byte
    each PAUSE seconds after the first FAST bytes (all at once where FAST
    is None)."""

    def __init__(self, response, fast, pause):
        self.response, self.fast, self.pause = response, fast, pause
        self.server = socket.create_server(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self.server.getsockname()[1]}/dists/bookworm/InRelease"
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            connection, _ = self.server.accept()
            threading.Thread(target=self.send, args=(connection,), daemon=True).start()

    def send(self, connection):
        with connection:
            try:
                connection.recv(65536)
                connection.sendall(self.response[: self.fast] if self.fast is not None else self.response)
                for byte in self.response[self.fast :]:
                    time.sleep(self.pause)
                    connection.sendall(bytes([byte]))
            except OSError:
                pass


BODY = b"x" * 1000
RESPONSE = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(BODY), BODY)
HEADERS = RESPONSE.index(b"\r\n\r\n") + 4
# Tried twice, without a pause between.
LIMITS = mirror_copy.Limits(read=1, grace=1.5, rate=100, waits=(0,))


class BoundedFetch(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="mirror_copy_test.")
        self.addCleanup(shutil.rmtree, folder)
        self.folder, self.into = Path(folder), Path(folder, "fetched")

    def fetched(self, url, most=len(BODY)):
        return mirror_copy.fetch(url, self.into, most, LIMITS)

    def test_refused(self):
        # Each: the response, how many of its bytes are sent at once, the
        # pause before each later one, and the reason.
        cases = {
            "silent in its headers": (RESPONSE, 10, 5, "it sent nothing for 1 seconds"),
            "silent in the file": (RESPONSE, HEADERS + 10, 5, "it sent nothing for 1 seconds"),
            "a byte now and then in its headers": (RESPONSE, 10, 0.5,
                                                   r"it sent 0 bytes in 2 seconds, less than 100 bytes a"),
            "a byte now and then in the file": (RESPONSE, HEADERS, 0.5,
                                                r"it sent [0-9] bytes in 2 seconds, less than 100 bytes a"),
            # A server that sends without end, held to the file's size
            # whatever its headers say.
            "more than the file": (RESPONSE.replace(b"1000", b"9999") + b"y" * 8999, None, 0,
                                   "it sent more than 1000 bytes, more than the file can have$"),
        }
        for case, (response, fast, pause, reason) in cases.items():
            server = SlowServer(response, fast, pause)
            started = time.monotonic()
            with self.subTest(case=case), self.assertRaisesRegex(mirror_copy.Problem, f"^cannot fetch {server.url}: {reason}"):
                self.fetched(server.url)
            self.assertLess(time.monotonic() - started, 6, case)

    def test_ended(self):
        # A fetch well within its limits, under way as the copy ends, ends
        # at once, and is not tried again.
        server = SlowServer(RESPONSE, HEADERS, 0.05)
        failed = []

        def fetching():
            try:
                mirror_copy.fetch(server.url, self.into, len(BODY), LIMITS._replace(grace=60, rate=1, waits=(5,)))
            except mirror_copy.Problem as problem:
                failed.append(str(problem))

        fetch = threading.Thread(target=fetching)
        fetch.start()
        time.sleep(0.5)
        mirror_copy.ENDED.set()
        self.addCleanup(mirror_copy.ENDED.clear)
        fetch.join(2)
        self.assertFalse(fetch.is_alive())
        self.assertEqual(failed, [f"cannot fetch {server.url}: the copy ended before it"])

    def test_fast(self):
        server = SlowServer(RESPONSE, len(RESPONSE), 0)
        self.assertEqual(self.fetched(server.url), (hashlib.sha256(BODY).hexdigest(), len(BODY)))
        self.assertEqual(self.into.read_bytes(), BODY)

    def test_local(self):
        (self.folder / "InRelease").write_bytes(BODY)
        os.mkfifo(self.folder / "fifo")
        (self.folder / "link").symlink_to(self.folder / "InRelease")
        self.assertEqual(self.fetched(f"file://{self.folder}/InRelease"), (hashlib.sha256(BODY).hexdigest(), len(BODY)))
        cases = {
            f"file://{self.folder}/fifo": "it is a FIFO, not a regular file$",
            "file:///dev/zero": "it is a character device, not a regular file$",
            f"file://{self.folder}/link": "it is a symbolic link$",
            f"file://{self.folder}/InRelease": "it sent more than 999 bytes, more than the file can have$",
        }
        for url, reason in cases.items():
            started = time.monotonic()
            with self.subTest(url=url), self.assertRaisesRegex(mirror_copy.Problem, f"^cannot fetch {url}: {reason}"):
                self.fetched(url, len(BODY) - 1)
            self.assertLess(time.monotonic() - started, 1, url)


class Archive(http.server.BaseHTTPRequestHandler):
    """Serves FILES, by path: each its bytes, sent at once or, where it is
    "slow", a byte a second; any other path is not found."""

    files, slow = {}, set()

    def do_GET(self):
        if self.path not in self.files:
            self.send_error(404)
            return
        data = self.files[self.path]
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for start in range(0, len(data), 1 if self.path in self.slow else len(data)):
            self.wfile.write(data[start : start + (1 if self.path in self.slow else len(data))])
            self.wfile.flush()
            time.sleep(1 if self.path in self.slow else 0)

    def log_message(self, *_):
        pass


def package(name):
    data = f"the package {name}\n".encode()
    return data, (f"Package: {name}\nArchitecture: amd64\nVersion: 1\nFilename: pool/main/{name}_1_amd64.deb\n"
                  f"Size: {len(data)}\nSHA256: {hashlib.sha256(data).hexdigest()}\n")


class Copy(unittest.TestCase):
    """A suite of two packages, a and b, served on 127.0.0.1, its InRelease
    taken as signed (SignedText shows the signature read)."""

    def setUp(self):
        (a, a_fields), (b, b_fields) = package("a"), package("b")
        index = lzma.compress(f"{a_fields}\n{b_fields}".encode())
        release = (f"Origin: Debian\nCodename: bookworm\nSHA256:\n {hashlib.sha256(index).hexdigest()}"
                   f" {len(index)} main/binary-amd64/Packages.xz\n").encode()
        self.files = {"/debian/dists/bookworm/InRelease": release,
                      "/debian/dists/bookworm/main/binary-amd64/Packages.xz": index,
                      "/debian/pool/main/a_1_amd64.deb": a, "/debian/pool/main/b_1_amd64.deb": b}
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Archive)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.url = f"http://127.0.0.1:{server.server_address[1]}/debian"
        self.out = Path(tempfile.mkdtemp(prefix="mirror_copy_test."))
        self.addCleanup(shutil.rmtree, self.out)
        patched = mock.patch.object(mirror_copy, "signed_text", lambda release, where: release.decode())
        patched.start()
        self.addCleanup(patched.stop)

    def copied(self, files, slow=(), pins=("a=1", "b=1")):
        with mock.patch.multiple(Archive, files=files, slow=set(slow)):
            return mirror_copy.copy(list(pins), [], ["amd64"], self.out / "copy", [("debian", self.url, ["bookworm"])])

    def test_genuine(self):
        self.assertEqual(self.copied(self.files), "2 packages (0 MB) and the indexes of 1 suites")
        for path, data in self.files.items():
            self.assertEqual((self.out / "copy" / path[1:]).read_bytes(), data)

    def test_refused(self):
        a, b, index = "/debian/pool/main/a_1_amd64.deb", "/debian/pool/main/b_1_amd64.deb", \
            "/debian/dists/bookworm/main/binary-amd64/Packages.xz"
        # Each: the files served (those slow), the pins, and the reason.
        cases = [
            ({**self.files, a: b"the package A\n"}, (), ("a=1",), f"^{self.url}/pool/main/a_1_amd64.deb is not the"
                                                                  " package that the index names$"),
            ({**self.files, index: self.files[index][:-1]}, (), ("a=1",),
             f"^{self.url}/dists/bookworm/main/binary-amd64/Packages.xz is not the index that InRelease signs$"),
            (self.files, (), ("a=1", "c=1"), "^the archives no longer have c:amd64 1$"),
            # One fails while another is under way: the copy ends at once.
            ({path: data for path, data in self.files.items() if path != b}, (a,), ("a=1", "b=1"),
             f"^cannot fetch {self.url}/pool/main/b_1_amd64.deb: HTTP Error 404"),
        ]
        for files, slow, pins, reason in cases:
            started = time.monotonic()
            with self.subTest(reason=reason), self.assertRaisesRegex(common.Failure, reason):
                shutil.rmtree(self.out / "copy", ignore_errors=True)
                self.copied(files, slow, pins)
            self.assertLess(time.monotonic() - started, 3, reason)


if __name__ == "__main__":
    # SignedText alone reads this machine's own InRelease files.
    named = [argument for argument in sys.argv[1:] if not argument.startswith("-")]
    if not RELEASES and (not named or "SignedText" in named):
        print("mirror_copy_test.py: apt has no InRelease file from Debian here: run apt-get update")
        sys.exit(77)
    unittest.main()
