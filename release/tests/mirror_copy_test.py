# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The archive's copy reads of an InRelease file only the text that Debian
signed: this machine's own InRelease files from Debian give their text,
and a copy with text around the signature, or with a signed line changed,
is refused. Exits 77, skipped, where apt has no InRelease from Debian.
Its fetches are bounded: a server on 127.0.0.1 that goes silent, or sends
a byte now and then, in its headers or in the file, fails the fetch within
the limits given, naming the URL and what it waited for, as does one that
sends more than the file can have; one that sends the file at once passes.
A file:// archive's file is read only where it is a regular file: a FIFO,
a device or a link fails the fetch at once.

usage: mirror_copy_test.py [--verbose]
"""

import glob
import hashlib
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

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


if __name__ == "__main__":
    if not RELEASES and "BoundedFetch" not in sys.argv:
        print("mirror_copy_test.py: apt has no InRelease file from Debian here: run apt-get update")
        sys.exit(77)
    unittest.main()
