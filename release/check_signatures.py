# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Checks a downloaded release by its signatures, in a second: its
SHA256SUMS.sig must be a good signature of its SHA256SUMS, in the namespace
circulo-release, by a key that the allowed signers (the repository's
packaging/allowed_signers, or the file given) allow to sign a release; then
every file must be the release's, each matching SHA256SUMS, as the plan of
the release's own commit (tag vVERSION, else HEAD) names them. It names
who signed, and each rebuilder whose attestation in this repository,
attestations/VERSION/NAME.sig, is a good signature of the same SHA256SUMS
in the namespace circulo-rebuilt, by a key allowed to NAME. A signature
by a key that is not allowed, by an allowed key in another namespace (a
tag's, a rebuilder's), or of a SHA256SUMS changed since, is refused, saying
which. The download is read once, into a copy of the run's own, as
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

# What each namespace that circulo's keys sign in is for.
USES = {signatures.GIT: "a git signature, of a tag or commit",
        signatures.REBUILT: "a rebuilder's attestation, not a release's signature"}


def signer(allowed, named, signature, data):
    """The principal whose good signature of DATA in circulo-release
    SIGNATURE is, as ALLOWED (shown as NAMED) allows it; else fails, saying
    why it is refused."""
    refused = f"{signatures.SIGNATURE} is refused:"
    namespace = signatures.namespace_of(signature, data)
    if namespace is None:
        common.fail(refused, "it is no signature of this SHA256SUMS, which was changed after it was signed")
    names = signatures.principals(allowed, signature)
    if not names:
        common.fail(refused, f"it is signed by a key that {named} does not name")
    who = common.shown(", ".join(names), 1)
    if namespace != signatures.RELEASE:
        common.fail(refused, f"it is signed by {who} in the namespace {namespace} ({USES[namespace]}),",
                    f"not {signatures.RELEASE}")
    told = ""
    for name in names:
        good, told = signatures.verify(allowed, name, signatures.RELEASE, signature, data)
        if good:
            return name
    common.fail(refused, f"it is signed by {who}, whom {named} does not allow to sign a release",
                f"(ssh-keygen: {told.replace(chr(10), '; ')})")


def attested(allowed, version, data):
    """Tells each attestation of release VERSION in this repository, and
    whether it is a good signature of DATA by a rebuilder allowed its name;
    returns how many are."""
    folder = common.TOP / "attestations" / version
    good = 0
    for path in sorted(folder.glob("*.sig")) if folder.is_dir() else []:
        name = path.name.removesuffix(".sig")
        where = f"attestations/{version}/{common.shown(path.name, 1)}"
        ok, told = signatures.verify(allowed, name, signatures.REBUILT, path, data)
        if ok:
            good += 1
            print(f"attested by {common.shown(name, 1)}: made again byte for byte ({where})", flush=True)
        else:
            print(f"not counted: {where}: no good {signatures.REBUILT} signature of this SHA256SUMS by",
                  common.shown(name, 1),
                  f"(ssh-keygen: {told.replace(chr(10), '; ')})", flush=True)
    return good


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
    if not signatures.release_signers(allowed):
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
        data = download / "SHA256SUMS"
        who = signer(allowed, named, download / signatures.SIGNATURE, data)
        print(f"{signatures.SIGNATURE}: a good signature of release {version}'s SHA256SUMS by",
              common.shown(who, 1), flush=True)
        sums.check(download, source_archive.ReleaseCommit(version).plan(), named=str(release))
        print(f"every file of release {version} matches SHA256SUMS", flush=True)
        count = attested(allowed, version, data)
        print(f"{common.command()}: release {version} is signed by {common.shown(who, 1)}, and attested by",
              f"{count} rebuilder{'' if count == 1 else 's'} of those this repository has", flush=True)
    return 0
