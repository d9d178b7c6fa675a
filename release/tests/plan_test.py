# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""The release's plan is read strictly: each doctored plan below is refused,
naming why, and a good plan's queries give its facts, as the release program,
CMake and the tests read them; the tree's own plan is a good one, whose
targets are presets that CMake knows.

usage: plan_test.py [--verbose] [CASE...]
"""

import gzip
import json
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

RELEASE = Path(__file__).resolve().parent.parent
TOP = RELEASE.parent
sys.path.insert(0, str(RELEASE))

import plan  # noqa: E402

GOOD = """\
[[debian]]
version = 12
codename = "bookworm"

[[debian]]
version = 13
codename = "trixie"

[root]
suite = "bookworm"
packages = ["g++", "cmake", "python3"]

[[target]]
preset = "release"
file = "circulo-VERSION-x86_64-linux.tar.gz"
kind = "tarball"
arch = "amd64"
machine = "X86-64"

[[target]]
preset = "release-deb-armhf"
file = "circulo_VERSION_armhf.deb"
kind = "deb"
arch = "armhf"
machine = "ARM"
loader = "/lib/ld-linux-armhf.so.3"
emulator = "qemu-arm"
cpu = "cortex-a7"
packages = ["clang", "qemu-user", "libc6-dev:armhf"]
[target.hardening_exceptions]
cfprotection = "control-flow protection is x86's"

[[target]]
preset = "release-aarch64"
file = "circulo-VERSION-aarch64-linux.tar.gz"
kind = "tarball"
arch = "arm64"
machine = "AArch64"
emulator = "qemu-aarch64"
packages = ["clang", "qemu-user", "libc6-dev:arm64"]

[[target]]
preset = "release-windows"
file = "circulo-VERSION-x86_64-windows.zip"
kind = "zip"
machine = "i386:x86-64"
emulator = "wine"
packages = ["wine", "zip", "g++"]
[target.copies]
"LICENSE" = "LICENSE"

[[source]]
name = "glibc"
offered = true
licences = "LGPL-2.1-or-later AND BSD-3-Clause"

[[source]]
name = "gcc-12"
offered = false
licences = "GPL-3.0-or-later WITH GCC-exception-3.1"
"""

WINDOWS = 'preset = "release-windows"\n'

# Each doctored plan: what is changed in GOOD (text, and what it becomes),
# and what the refusal must say.
REFUSED = {
    "not TOML": ("[root]\n", "[root\n", r"is no TOML"),
    "unknown key": ('[[debian]]\nversion = 12\n', 'colour = "red"\n[[debian]]\nversion = 12\n',
                    r"^doctored\.toml has keys that the plan does not know: colour$"),
    "unknown key of a target": (WINDOWS, WINDOWS + 'flavour = "plain"\n',
                                r"target release-windows has keys that the plan does not know: flavour$"),
    "a table lacking a key": ('machine = "i386:x86-64"\n', '', r"target release-windows lacks machine$"),
    "no root": ('[root]\nsuite = "bookworm"\npackages = ["g++", "cmake", "python3"]\n', '', r"lacks root$"),
    "version not a number": ('version = 13\n', 'version = "13"\n', r"debian release 2's version is no int$"),
    "debian not a list": ('[[debian]]\nversion = 12\ncodename = "bookworm"\n\n[[debian]]\nversion = 13\n'
                          'codename = "trixie"\n', 'debian = "bookworm"\n', r"doctored\.toml's debian is no list$"),
    "kind not known": ('kind = "zip"', 'kind = "archive"', r"kind archive is none of tarball, zip, deb$"),
    "file without VERSION": ('"circulo-VERSION-x86_64-windows.zip"', '"circulo-1.0.0-x86_64-windows.zip"',
                             r"file circulo-1\.0\.0-x86_64-windows\.zip is no file name holding VERSION once$"),
    "file with VERSION twice": ('"circulo-VERSION-x86_64-windows.zip"', '"circulo-VERSION-VERSION.zip"',
                                r"is no file name holding VERSION once$"),
    "file in a folder": ('"circulo-VERSION-x86_64-windows.zip"', '"windows/circulo-VERSION.zip"',
                         r"is no file name holding VERSION once$"),
    "preset twice": ('preset = "release-aarch64"', 'preset = "release"', r"names a target's preset or file twice$"),
    "file twice": ('"circulo-VERSION-aarch64-linux.tar.gz"', '"circulo-VERSION-x86_64-linux.tar.gz"',
                   r"names a target's preset or file twice$"),
    "suite not a listed release": ('suite = "bookworm"', 'suite = "sid"',
                                   r"root suite sid is no Debian release it lists$"),
    "root package not a name": ('["g++", "cmake", "python3"]', '["g++", "CMake"]', r"root packages is no list of names$"),
    "target package with a shell's word": ('"zip", "g++"]', '"zip", "g++;rm"]',
                                           r"target release-windows's packages is no list of names$"),
    "packages not a list": ('packages = ["wine", "zip", "g++"]', 'packages = "wine zip"',
                            r"target release-windows's packages is no list$"),
    "offered not a bool": ('offered = true', 'offered = "yes"', r"source 1's offered is no bool$"),
    "source not a Debian source's name": ('name = "gcc-12"', 'name = "GCC 12"',
                                          r"source 2 is named GCC 12, no Debian source's name$"),
    "copy out of the top folder": ('"LICENSE" = "LICENSE"', '"../LICENSE" = "LICENSE"',
                                   r"target release-windows's copies are no member paths, each of a source"),
    "copy of a file out of the source": ('"LICENSE" = "LICENSE"', '"LICENSE" = "/etc/passwd"',
                                         r"target release-windows's copies are no member paths"),
    "copy of no file": ('"LICENSE" = "LICENSE"', '"LICENSE" = 1', r"target release-windows's copies are no member"),
    "hardening exception without a reason": ('"control-flow protection is x86\'s"', '""',
                                             r"target release-deb-armhf has a hardening exception without a reason$"),
}


class Refused(unittest.TestCase):
    def test_each_doctored_plan(self):
        for case, (text, doctored, reason) in REFUSED.items():
            with self.subTest(case=case):
                self.assertEqual(GOOD.count(text), 1, "the case changes no one place of the good plan")
                with self.assertRaises(plan.PlanError) as refusal:
                    plan.load(GOOD.replace(text, doctored), "doctored.toml")
                self.assertRegex(str(refusal.exception), reason)
                self.assertTrue(str(refusal.exception).startswith("doctored.toml"))

    def test_good_plan_read(self):
        # Each case's refusal is the doctoring's, not the good plan's.
        self.assertEqual(len(plan.load(GOOD).targets), 4)


class Queries(unittest.TestCase):
    def setUp(self):
        self.plan = plan.load(GOOD)

    def test_facts(self):
        self.assertEqual(self.plan.debian, ((12, "bookworm"), (13, "trixie")))
        self.assertEqual(self.plan.suite, "bookworm")
        self.assertEqual(self.plan.architectures(), ["amd64", "arm64", "armhf"])
        self.assertEqual(self.plan.packages(), ["g++", "cmake", "python3", "clang", "qemu-user", "libc6-dev:armhf",
                                                "libc6-dev:arm64", "wine", "zip"])
        self.assertEqual(self.plan.offered_sources(), ["glibc"])
        self.assertEqual(self.plan.licences(), {"glibc": ("LGPL-2.1-or-later AND BSD-3-Clause", True),
                                                "gcc-12": ("GPL-3.0-or-later WITH GCC-exception-3.1", False)})

    def test_targets(self):
        armhf = self.plan.target("release-deb-armhf")
        self.assertEqual(armhf.file_name("1.2.3"), "circulo_1.2.3_armhf.deb")
        self.assertEqual(armhf.runner(), ["qemu-arm", "-cpu", "cortex-a7"])
        self.assertEqual(armhf.hardening_exceptions, (("cfprotection", "control-flow protection is x86's"),))
        self.assertEqual(self.plan.target("release-aarch64").runner(), ["qemu-aarch64"])
        self.assertEqual(self.plan.target("release").runner(), [])
        self.assertEqual(self.plan.target("release-windows").arch, "")
        self.assertEqual(self.plan.target("release-windows").copies, (("LICENSE", "LICENSE"),))
        self.assertEqual(armhf.copies, ())
        with self.assertRaisesRegex(plan.PlanError, "no target release-deb$"):
            self.plan.target("release-deb")

    def test_target_of_file(self):
        cases = {
            "circulo_1.2.3_armhf.deb": ("release-deb-armhf", "1.2.3"),
            "circulo-10.0.1-x86_64-windows.zip": ("release-windows", "10.0.1"),
            "circulo-1.2-x86_64-windows.zip": None,
            "circulo-1.2.3-x86_64-windows.zip.sig": None,
            "circulo_1.2.3_amd64.deb": None,
            "circulo-1.2.3.tar.gz": None,
        }
        for name, wanted in cases.items():
            with self.subTest(name=name):
                found = self.plan.target_of_file(name)
                self.assertEqual(found and (found[0].preset, found[1]), wanted)

    def test_release_files(self):
        self.assertEqual(self.plan.release_files("1.2.3"), [
            "SHA256SUMS", "circulo-1.2.3-aarch64-linux.tar.gz", "circulo-1.2.3-third-party-sources.tar",
            "circulo-1.2.3-x86_64-linux.tar.gz", "circulo-1.2.3-x86_64-windows.zip", "circulo-1.2.3.buildinfo",
            "circulo-1.2.3.cdx.json", "circulo-1.2.3.tar.gz", "circulo_1.2.3_armhf.deb"])

    def test_project_version(self):
        self.assertEqual(plan.project_version("project(\n    circulo\n    VERSION 2.10.3\n    LANGUAGES CXX)\n"),
                         "2.10.3")
        for text in ("project(circulo VERSION 2.10)\n", "project(circulo)\nset(VERSION 1.0.0)\n"):
            with self.subTest(text=text), self.assertRaises(plan.PlanError):
                plan.project_version(text)

    def test_from_source_archive(self):
        with tempfile.TemporaryDirectory() as folder:
            archive = Path(folder, "circulo-1.2.3.tar.gz")
            member = Path(folder, "release.toml")
            member.write_text(GOOD)
            with tarfile.open(archive, "w:gz") as tar:
                tar.add(member, f"circulo-1.2.3/{plan.PLAN}")
            version, read = plan.from_source_archive(archive)
            self.assertEqual((version, read), ("1.2.3", plan.load(GOOD)))
            renamed = archive.rename(Path(folder, "circulo-1.2.tar.gz"))
            with self.assertRaisesRegex(plan.PlanError, "is not a source archive"):
                plan.from_source_archive(renamed)


class Command(unittest.TestCase):
    """The lines that CMake and the tests read, a fact a line, an empty line
    where a target has no such fact."""

    def ask(self, *words, text=GOOD):
        with tempfile.TemporaryDirectory() as tree:
            Path(tree, plan.PLAN).parent.mkdir(parents=True)
            Path(tree, plan.PLAN).write_text(text)
            return subprocess.run([sys.executable, "-B", str(RELEASE), "plan", "--tree", tree, *words],
                                  capture_output=True, text=True, env={"CIRCULO_COMMAND": "plan_test"})

    def test_answers(self):
        cases = {
            ("debian",): "12 bookworm\n13 trixie\n",
            ("suite",): "bookworm\n",
            ("target", "release-windows", "file", "kind", "arch"): "circulo-VERSION-x86_64-windows.zip\nzip\n\n",
            ("emulator", "arm64"): "qemu-aarch64\n\n",
            ("emulator", "armhf"): "qemu-arm\ncortex-a7\n",
            ("target-files", "1.2.3"): "circulo-1.2.3-x86_64-linux.tar.gz\ncirculo_1.2.3_armhf.deb\n"
                                       "circulo-1.2.3-aarch64-linux.tar.gz\ncirculo-1.2.3-x86_64-windows.zip\n",
            ("architectures",): "amd64\narm64\narmhf\n",
        }
        for words, wanted in cases.items():
            with self.subTest(words=words):
                answer = self.ask(*words)
                self.assertEqual((answer.returncode, answer.stdout, answer.stderr), (0, wanted, ""))

    def test_refusals(self):
        cases = {
            ("target", "release-deb", "file"): "plan_test: the plan has no target release-deb\n",
            ("target", "release", "colour"): "plan_test: a target has no field colour\n",
            ("emulator", "mips64el"): "plan_test: the plan's targets of mips64el give no one emulator\n",
        }
        for words, wanted in cases.items():
            with self.subTest(words=words):
                answer = self.ask(*words)
                self.assertEqual((answer.returncode, answer.stdout, answer.stderr), (1, "", wanted))
        answer = self.ask("suite", text=GOOD.replace('kind = "zip"', 'kind = "archive"'))
        self.assertEqual(answer.returncode, 1)
        self.assertRegex(answer.stderr, r"^plan_test: .*kind archive is none of tarball, zip, deb\n$")


class Unreadable(unittest.TestCase):
    """A plan or CMakeLists.txt that is missing, not UTF-8, or in a broken
    source archive is refused as a PlanError naming it, never a traceback."""

    BAD = GOOD.encode().replace(b'suite = "bookworm"', b'suite = "bookw\xf6rm"')

    def test_each_reader(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = Path(folder, "tree")
            Path(tree, plan.PLAN).parent.mkdir(parents=True)
            Path(tree, plan.PLAN).write_bytes(self.BAD)
            Path(tree, plan.PROJECT).write_bytes(b"project(circulo VERSION 1.2.3) # \xff\n")
            empty = Path(folder, "empty")
            empty.mkdir()
            git = ["git", "-C", str(tree), "-c", "user.name=t", "-c", "user.email=t@t"]
            subprocess.run([*git, "init", "-q"], check=True)
            subprocess.run([*git, "add", "."], check=True)
            subprocess.run([*git, "commit", "-q", "-m", "plan"], check=True)
            undecodable = Path(folder, "circulo-1.2.3.tar.gz")
            with tarfile.open(undecodable, "w:gz") as tar:
                tar.add(Path(tree, plan.PLAN), f"circulo-1.2.3/{plan.PLAN}")
            broken = Path(folder, "broken", "circulo-1.2.3.tar.gz")
            broken.parent.mkdir()
            # The deflate stream, past gzip's ten-byte header (of no name),
            # opens with a block of a type that deflate has not.
            data = gzip.compress(gzip.decompress(undecodable.read_bytes()), mtime=0)
            broken.write_bytes(data[:10] + b"\x07" + data[11:])
            short = Path(folder, "short", "circulo-1.2.3.tar.gz")
            short.parent.mkdir()
            short.write_bytes(data[:len(data) // 2])
            cases = {
                "from_tree, not UTF-8": (lambda: plan.from_tree(tree), f"{plan.PLAN} is not UTF-8 text"),
                "from_tree, missing": (lambda: plan.from_tree(empty), f"has no {plan.PLAN}"),
                "version_of_tree, not UTF-8": (lambda: plan.version_of_tree(tree),
                                               f"{plan.PROJECT} is not UTF-8 text"),
                "version_of_tree, missing": (lambda: plan.version_of_tree(empty), f"has no {plan.PROJECT}"),
                "from_commit, not UTF-8": (lambda: plan.from_commit(git, "HEAD", "the commit"),
                                           f"{plan.PLAN} of the commit is not UTF-8 text"),
                "from_source_archive, not UTF-8": (lambda: plan.from_source_archive(undecodable),
                                                   f"{plan.PLAN} of circulo-1.2.3.tar.gz is not UTF-8 text"),
                "from_source_archive, broken": (lambda: plan.from_source_archive(broken), f"holds no {plan.PLAN}"),
                "from_source_archive, cut short": (lambda: plan.from_source_archive(short), f"holds no {plan.PLAN}"),
            }
            for case, (read, wanted) in cases.items():
                with self.subTest(case=case), self.assertRaisesRegex(plan.PlanError, re.escape(wanted)):
                    read()


class TreesPlan(unittest.TestCase):
    def test_tree(self):
        read = plan.from_tree(TOP)
        presets = {preset["name"] for preset in
                   json.loads((TOP / "CMakePresets.json").read_text())["workflowPresets"]}
        for target in read.targets:
            with self.subTest(target=target.preset):
                self.assertIn(target.preset, presets)
                self.assertTrue(re.fullmatch(r"[a-z0-9][a-z0-9._+-]*", target.file_name("1.0.0")))
        self.assertEqual(plan.version_of_tree(TOP), plan.project_version((TOP / "CMakeLists.txt").read_text()))


if __name__ == "__main__":
    unittest.main()
