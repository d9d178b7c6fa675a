# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Proves a downloaded release against this repository, which is the
anchor: nothing of the download is run, and nothing of it is used before
it is checked. It is read once, into a folder of the run's own, each entry
only where it is a regular file within a release file's size (a FIFO is
refused, never waited on), and all that follows reads that copy. The
folder must hold exactly the release's files, as the plan of the release's
own commit names them, each matching its SHA256SUMS; its source archive
must be the one that this repository makes of the commit tagged vVERSION
(or of HEAD, where no such tag is yet); its .buildinfo must pass a strict
reading, and date the release by that commit's time. Then every file is
made again from that source archive, in a fresh Debian root holding
exactly the packages, at exactly the versions, that the .buildinfo names,
built there as another user, in another folder,
with another umask, time zone, language, host and domain name and on half
the processors than the release was; and each file is compared; where one
differs, its sizes, SHA-256s and first differing byte are told (nothing of
it is unpacked on this machine). Exits 0 only when every file is the same.
With --attest, only then is the SHA256SUMS made again signed with the
rebuilder's key FILE in the namespace circulo-rebuilt, into
attestations/VERSION/NAME.sig of this checkout, to be proposed as a change
to the repository: NAME must be the key's principal there, which is
checked before anything is made.

usage: python3 -B release verify [--archive URL --security-archive URL] [--attest FILE NAME] DIR
"""

import filecmp
import os
import subprocess
from pathlib import Path

import common
import debian
import dist
import download_copy
import source_archive as sources
import root
import signatures
import sums

def main(arguments):
    usage = "usage: scripts/verify-release.sh [--archive URL --security-archive URL] [--attest FILE NAME] DIR"
    mirrors, attest = {}, None
    while arguments and arguments[0] in ("--archive", "--security-archive", "--attest"):
        if arguments[0] == "--attest" and len(arguments) >= 3:
            attest, arguments = arguments[1:3], arguments[3:]
            continue
        if len(arguments) < 2 or arguments[0] == "--attest":
            common.fail(usage)
        mirrors[arguments[0]] = arguments[1]
        arguments = arguments[2:]
    if len(arguments) != 1:
        common.fail(usage)
    mirror, security = debian.given_mirrors(mirrors.get("--archive"), mirrors.get("--security-archive"))
    release = Path(os.path.realpath(arguments[0]))
    if not release.is_dir():
        common.fail(f"{arguments[0]}: no such folder")
    common.require_commands("git:git", "python3:python3", "mmdebstrap:mmdebstrap")
    if attest:
        signatures.require_ssh_keygen()
    shown_top = subprocess.run([*sources.git(), "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if shown_top.returncode != 0 or shown_top.stdout.strip() != str(common.TOP):
        common.fail(f"{common.TOP} is no git checkout: the check runs in a clone of circulo's repository",
                    "(git clone, then run scripts/verify-release.sh there), never in the download")

    with common.scratch("circulo-verify.") as scratch:
        # The download is read once, into a copy of the run's own, and
        # nothing reads it again: what is checked is what is built from and
        # compared.
        download = scratch / "download"
        version = download_copy.copied(release, download)
        if version is None:
            common.fail(f"{release} holds no one circulo-VERSION.buildinfo:",
                        "download every file of the release into one folder")
        commit = sources.ReleaseCommit(version)
        plan = commit.plan()

        # What the download holds, before anything else: its files' names
        # and sums.
        try:
            sums.check(download, plan, named=str(release))
        except common.Failure as failure:
            common.say(str(failure))
            common.fail(f"{release} is not release {version} whole: download every file of it, SHA256SUMS",
                        "among them, into a folder of its own")
        print(f"the files' names and SHA256SUMS: release {version}, whole", flush=True)

        source_archive = scratch / f"circulo-{version}.tar.gz"
        sources.write(version, source_archive, commit.id)
        commit.named_by(download / source_archive.name)

        if not filecmp.cmp(source_archive, download / source_archive.name, shallow=False):
            common.fail(f"DIFFERENT: {source_archive.name} is not the source archive of {commit.described}",
                        f"({commit.id[:12]}): the release is not made from that source")
        print(f"the source archive: that of {commit.described} ({commit.id[:12]})", flush=True)

        # The .buildinfo is read strictly before the root takes its pins.
        pinned = download / f"circulo-{version}.buildinfo"
        epoch = signatures.release_time(download, version, plan, commit)
        print("the .buildinfo: read, each of its packages a Debian package name and version", flush=True)
        # The attester is checked as every check of its attestation will
        # check it: as of the release's commit time.
        if attest:
            signatures.check_attester(*attest, scratch, epoch)
        attestation = attest and common.new_path(common.TOP / "attestations" / version / f"{attest[1]}.sig")

        with dist.build_log("circulo-verify.") as log, common.settled():
            print(f"{common.command()}: making every file again in a fresh Debian root of the .buildinfo's",
                  f"packages: about 4 minutes and 4 GB in {os.path.dirname(log)}. The build's output goes to {log}",
                  flush=True)
            made = scratch / "release"
            root.make(source_archive, made, log, pinned=pinned, varied=True, mirror=mirror, security=security)
            different = False
            for name in plan.release_files(version):
                if filecmp.cmp(download / name, made / name, shallow=False):
                    print(f"same: {name}", flush=True)
                    continue
                told = common.how_files_differ(download / name, made / name)
                print(f"DIFFERENT: {name}: {told[0]}", flush=True)
                with open(log, "a") as written:
                    written.write("\n".join([f"DIFFERENT: {name}", *told[1:]]) + "\n")
                different = True
            if different:
                common.fail(f"the release is not made again byte for byte; how each file differs is in {log}")
            if attest:
                attestation.parent.mkdir(parents=True, exist_ok=True)
                signatures.write_new(signatures.sign(attest[0], signatures.REBUILT, made / "SHA256SUMS"),
                                     attestation)
    print(f"{common.command()}: every file of release {version} is made again byte for byte")
    if attest:
        print(f"{common.command()}: attested in {attestation.relative_to(common.TOP)}: propose it as a change to",
              "circulo's repository")
    return 0
