# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""What signing a release and checking its signatures share: OpenSSH's
ssh-keygen, which alone reads a signature (nothing of one is parsed here),
the repository's allowed signers, and the namespaces that keep apart what
a key signs: a maintainer's release (circulo-release) and tags (git), a
rebuilder's word that the release was made again (circulo-rebuilt)."""

import os
import re
import subprocess
import tempfile

import common
import sums

RELEASE = "circulo-release"
REBUILT = "circulo-rebuilt"
GIT = "git"
SIGNATURE = sums.SIGNATURE.decode()
ALLOWED_SIGNERS = common.TOP / "packaging" / "allowed_signers"
# A principal as attestations/VERSION/NAME.sig names it: one file name.
PRINCIPAL = re.compile(r"[A-Za-z0-9][A-Za-z0-9._@+-]*")


def require_ssh_keygen():
    common.require_commands("ssh-keygen:openssh-client")


def release_signers(allowed):
    """Whether the allowed signers file ALLOWED (of the repository, or of
    the user) names any key that may sign a release: a line with no
    namespaces, or with circulo-release among them."""
    try:
        lines = open(allowed, encoding="utf-8", errors="surrogateescape").read().splitlines()
    except OSError as error:
        common.fail(f"{allowed} cannot be read: {error.strerror}")
    keys = [line for line in lines if line.strip() and not line.lstrip().startswith("#")]
    return any(RELEASE in (found.group(1).split(",") if (found := re.search(r'namespaces="([^"]*)"', line))
                           else [RELEASE]) for line in keys)


def sign(key, namespace, data):
    """The signature, bytes, of the file DATA by the private key KEY in
    NAMESPACE; ssh-keygen asks for the key's passphrase on the terminal
    where it has one."""
    with open(data, "rb") as signed:
        done = subprocess.run(["ssh-keygen", "-q", "-Y", "sign", "-f", key, "-n", namespace], stdin=signed,
                              capture_output=True)
    if done.returncode != 0:
        common.fail(f"ssh-keygen could not sign with {key}:", common.shown(done.stderr.strip(), 3))
    return done.stdout


def verify(allowed, principal, namespace, signature, data):
    """Whether SIGNATURE is PRINCIPAL's, as ALLOWED allows it, of the file
    DATA in NAMESPACE; and what ssh-keygen said, escaped."""
    with open(data, "rb") as signed:
        done = subprocess.run(["ssh-keygen", "-Y", "verify", "-f", allowed, "-I", principal, "-n", namespace,
                               "-s", signature], stdin=signed, capture_output=True)
    return done.returncode == 0, common.shown((done.stdout + done.stderr).strip(), 3)


def namespace_of(signature, data):
    """The namespace, of those circulo's keys sign in, in which SIGNATURE
    is a good signature of DATA by whichever key made it; None where it is
    none of them, as when DATA was changed after it was signed."""
    for namespace in (RELEASE, GIT, REBUILT):
        with open(data, "rb") as signed:
            done = subprocess.run(["ssh-keygen", "-Y", "check-novalidate", "-n", namespace, "-s", signature],
                                  stdin=signed, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 0:
            return namespace
    return None


def principals(allowed, signature):
    """The principals that ALLOWED gives the key that made SIGNATURE,
    whatever it may sign."""
    done = subprocess.run(["ssh-keygen", "-Y", "find-principals", "-f", allowed, "-s", signature],
                          capture_output=True, text=True, errors="surrogateescape")
    return [name for line in done.stdout.splitlines() for name in line.split(",") if name] if done.returncode == 0 \
        else []


def write_new(data, path, *, replace=False):
    """Writes DATA, bytes, to PATH as a file of mode 0644, whole or not at
    all; an existing PATH is replaced only where told."""
    folder = os.path.dirname(path)
    handle, written = tempfile.mkstemp(prefix=".signature.", dir=folder)
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.chmod(written, 0o644)
        if replace:
            os.replace(written, path)
        else:
            try:
                os.link(written, path)
            except FileExistsError:
                common.fail(f"{path} is there already")
    finally:
        if os.path.exists(written):
            os.unlink(written)


def check_attester(key, name, folder):
    """Fails unless the key KEY signs in circulo-rebuilt as NAME, as the
    repository's allowed signers allow: told before a rebuild of minutes,
    not after it. The trial signature is written in FOLDER."""
    if not PRINCIPAL.fullmatch(name):
        common.fail(f"{common.shown(name, 1)} is no principal that an attestation can be named by")
    trial = folder / "attester"
    trial.write_text(f"{name} attests that circulo's releases are made again byte for byte\n")
    (folder / "attester.sig").write_bytes(sign(key, REBUILT, trial))
    good, told = verify(ALLOWED_SIGNERS, name, REBUILT, folder / "attester.sig", trial)
    if not good:
        common.fail(f"packaging/allowed_signers does not allow {key}'s key to sign as {name} in the namespace",
                    f"{REBUILT} (ssh-keygen: {told.replace(chr(10), '; ')}): no attestation of it would be",
                    "counted; add its line first")
