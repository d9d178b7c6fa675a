# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""Signs a release: DIR/SHA256SUMS, which names every other file by its
SHA-256, signed with the maintainer's OpenSSH key in the namespace
circulo-release, into DIR/SHA256SUMS.sig, which anyone checks in a second
with ssh-keygen -Y verify and the repository's packaging/allowed_signers.
DIR must hold one release whole, as the sums check holds it; a signature
there already is replaced only where told. A key that the repository's
allowed signers do not allow to sign the release, as of its commit time, is
refused before anything is written, as every check would refuse what it
signs.

usage: python3 -B release sign --key FILE [--replace] DIR
  FILE is the private key (or, where ssh-agent holds it, its public key).
"""

import os
from pathlib import Path

import common
import plan as plans
import signatures
import source_archive
import sums


def main(arguments):
    usage = "usage: scripts/sign-release.sh --key FILE [--replace] DIR"
    key, replace = None, False
    while arguments and arguments[0].startswith("--"):
        if arguments[0] == "--key" and len(arguments) >= 2:
            key, arguments = arguments[1], arguments[2:]
        elif arguments[0] == "--replace":
            replace, arguments = True, arguments[1:]
        else:
            common.fail(usage)
    if key is None or len(arguments) != 1:
        common.fail(usage)
    signatures.require_ssh_keygen()
    release = arguments[0]
    try:
        plan = plans.from_tree(common.TOP)
    except plans.PlanError as error:
        common.fail(str(error))
    version = sums.check(release, plan)
    signature = os.path.join(release, signatures.SIGNATURE)
    if not replace and os.path.lexists(signature):
        common.fail(f"{signature} is there already: give --replace to sign release {version} anew")
    allowed, named = signatures.ALLOWED_SIGNERS, "packaging/allowed_signers"
    signatures.allowed_signers(allowed, named)
    epoch = signatures.release_time(Path(release), version, plan, source_archive.ReleaseCommit(version))
    data = os.path.join(release, "SHA256SUMS")
    signed = signatures.sign(key, signatures.RELEASE, data)
    with common.scratch("circulo-sign.") as scratch:
        (scratch / signatures.SIGNATURE).write_bytes(signed)
        who, _ = signatures.release_signer(allowed, named, scratch / signatures.SIGNATURE, data, epoch,
                                           f"{key} is no key that {named} allows to sign release {version} (add its"
                                           " line there first, as the file says); nothing is written:")
    signatures.write_new(signed, signature, replace=replace)
    print(f"{common.command()}: release {version}'s SHA256SUMS is signed with {key}, {common.shown(who, 1)}'s, in",
          signature, flush=True)
    return 0
