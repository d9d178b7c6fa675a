# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks a downloaded release by its signatures, in a second: every file
must be the release's, each matching SHA256SUMS, as the plan of the
release's own commit (tag vVERSION, else HEAD) names them; and its
SHA256SUMS.sig a good signature of its SHA256SUMS, in the namespace
circulo-release, by a key that the allowed signers (the repository's
packaging/allowed_signers, or the file given) allow to sign a release as of
the release's commit time, as this repository holds it (its .buildinfo must
give the same). It names who signed, and each rebuilder whose attestation
in this repository, attestations/VERSION/NAME.sig, is a good signature of
the same SHA256SUMS in the namespace circulo-rebuilt, by a key allowed to
NAME as of the same time: each key counts once, whatever names it signs
under, and the key that signed the release never. A signature by a key
that is not allowed, by an allowed key in another namespace (a tag's, a
rebuilder's), or of a SHA256SUMS changed since, is refused, saying which.
The download is read once, into a copy of the run's own, as
verify-release.sh reads it, and only ssh-keygen reads its signature.

usage: python3 -B release check-signatures [--allowed-signers FILE] DIR
Exits 0 only when the release's signature is good and every file matches.
"""

import os
from pathlib import Path

import common
import download_copy
import signatures
import source_archive
import sums


def attested(allowed, folder, data, epoch, signer_key):
    """Tells each attestation in FOLDER (attestations/VERSION of this
    repository), and whether it is a good signature of DATA in
    circulo-rebuilt by a rebuilder allowed its name as of the release's
    commit time EPOCH; returns how many keys made one, each counted once,
    the release's own SIGNER_KEY never."""
    counted = {}
    for path in sorted(folder.glob("*.sig")) if folder.is_dir() else []:
        principal = path.name.removesuffix(".sig")
        name, where = common.shown(principal, 1), f"attestations/{folder.name}/{common.shown(path.name, 1)}"
        key, told = signatures.verify(allowed, principal, signatures.REBUILT, path, data, epoch)
        if key is None:
            print(f"not counted: {where}: no good {signatures.REBUILT} signature of this SHA256SUMS by {name}",
                  f"(ssh-keygen: {told})", flush=True)
        elif key == signer_key:
            print(f"not counted: {where}: by the key that signed the release, which is no rebuilder of it", flush=True)
        elif key in counted:
            print(f"not counted: {where}: by {counted[key]}'s key again, which counts once", flush=True)
        else:
            counted[key] = name
            print(f"attested by {name}: made again byte for byte ({where})", flush=True)
    return len(counted)


def main(arguments):
    usage = "usage: scripts/check-signatures.sh [--allowed-signers FILE] DIR"
    allowed = None
    if len(arguments) >= 2 and arguments[0] == "--allowed-signers":
        allowed, arguments = os.path.realpath(arguments[1]), arguments[2:]
    if len(arguments) != 1 or arguments[0].startswith("-"):
        common.fail(usage)
    signatures.require_ssh_keygen()
    common.require_commands("git:git")
    named = allowed or "packaging/allowed_signers"
    allowed = allowed or str(signatures.ALLOWED_SIGNERS)
    if not any(signatures.covers(namespaces, signatures.RELEASE)
               for namespaces in signatures.allowed_signers(allowed, named)):
        if named == "packaging/allowed_signers":
            common.fail("no maintainer key has been added to packaging/allowed_signers yet: no release of",
                        "this repository can be checked by its signature (scripts/verify-release.sh makes",
                        "one again to check it)")
        common.fail(f"{named} allows no key to sign a release (namespace {signatures.RELEASE})")
    release = Path(os.path.realpath(arguments[0]))
    with common.scratch("circulo-signatures.") as scratch:
        download = scratch / "download"
        version = download_copy.copied(release, download)
        if version is None:
            common.fail(f"{release} holds no one circulo-VERSION.buildinfo:",
                        "download every file of the release into one folder")
        for name in ("SHA256SUMS", signatures.SIGNATURE):
            if not (download / name).is_file():
                common.fail(f"{release} has no {name}: download it beside the release's other files")
        commit = source_archive.ReleaseCommit(version)
        plan = commit.plan()
        sums.check(download, plan, named=str(release))
        print(f"every file of release {version} matches SHA256SUMS", flush=True)
        commit.named_by(download / f"circulo-{version}.tar.gz")
        epoch = signatures.release_time(download, version, plan, commit)
        data = download / "SHA256SUMS"
        who, key = signatures.release_signer(allowed, named, download / signatures.SIGNATURE, data, epoch,
                                             f"{signatures.SIGNATURE} is refused:")
        print(f"{signatures.SIGNATURE}: a good signature of release {version}'s SHA256SUMS by",
              f"{common.shown(who, 1)}, whom {named} allows to sign a release as of its commit time,",
              signatures.as_of(epoch), flush=True)
        count = attested(allowed, common.TOP / "attestations" / version, data, epoch, key)
        print(f"{common.command()}: release {version} is signed by {common.shown(who, 1)}, and attested by",
              f"{count} rebuilder{'' if count == 1 else 's'} of those this repository has (each key counted once,",
              "and never the release's own)", flush=True)
    return 0
