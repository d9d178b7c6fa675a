# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
"""What signing a release and checking its signatures share: OpenSSH's
ssh-keygen, which alone reads a signature (nothing of one is parsed here),
the allowed signers, and the namespaces that keep apart what a key signs: a
maintainer's release (circulo-release) and tags (git), a rebuilder's word
that the release was made again (circulo-rebuilt). Every signature of a
release is checked as of the release's own commit time, as this repository
holds it: a key's line bounded by valid-before keeps what it signed good
after the key is replaced."""

import os
import re
import stat
import subprocess
import tempfile
import time

import buildinfo
import common
import sums

RELEASE = "circulo-release"
REBUILT = "circulo-rebuilt"
GIT = "git"
SIGNATURE = sums.SIGNATURE.decode()
ALLOWED_SIGNERS = common.TOP / "packaging" / "allowed_signers"
ALLOWED_MAX_SIZE = 1 << 20
# A principal as attestations/VERSION/NAME.sig names it: one file name.
PRINCIPAL = re.compile(r"[A-Za-z0-9][A-Za-z0-9._@+-]*")
# An allowed signers line as ssh-keygen reads it (man ssh-keygen, ALLOWED
# SIGNERS): principals, the options it knows, a public key, a comment. A
# line read otherwise is refused, rather than guessed at.
OPTION = re.compile(r'(?i:(cert-authority)|(namespaces|valid-after|valid-before)="([^"]*)")')
LINE = re.compile(r'\s*(?P<principals>"[^"]*"|[^\s"]+)\s+(?:(?P<options>(?:%s)(?:,(?:%s))*)\s+)?'
                  r'(?P<key>(?:ssh|ecdsa|sk)-[A-Za-z0-9@.-]+\s+[A-Za-z0-9+/]+=*)(?:\s.*)?' % ((OPTION.pattern,) * 2))
# What ssh-keygen says of a good signature, naming the key that made it.
GOOD = re.compile(r'^Good "[^"]*" signature for .* with \S+ key (SHA256:[A-Za-z0-9+/]+)$', re.MULTILINE)
# Where each namespace that circulo's keys sign in is for.
USES = {GIT: "a git signature, of a tag or commit",
        REBUILT: "a rebuilder's attestation, not a release's signature"}


def require_ssh_keygen():
    common.require_commands("ssh-keygen:openssh-client")


def covers(namespaces, namespace):
    """Whether a line's namespaces (None where it gives none) let its key
    sign in NAMESPACE, as ssh-keygen matches a pattern list: one of its
    comma-separated patterns (* any text, ? any character) matches, and
    none that is negated by a leading !."""
    if namespaces is None:
        return True
    matched = {pattern.startswith("!") for pattern in namespaces.split(",")
               if re.fullmatch("".join(".*" if c == "*" else "." if c == "?" else re.escape(c)
                                       for c in pattern.removeprefix("!")), namespace, re.DOTALL)}
    return matched == {False}


def allowed_signers(allowed, named):
    """The namespaces="..." of each key's line of the allowed signers file
    ALLOWED (shown as NAMED), None where a line gives none, read strictly.
    A line that lets its key sign both a release and a rebuilder's
    attestation is refused: a rebuilder would sign releases, a maintainer
    count as a rebuilder."""
    try:
        # Never waited on, as a FIFO would have it, nor read past a size
        # that no list of keys comes near.
        with open(os.open(allowed, os.O_RDONLY | os.O_NONBLOCK), encoding="utf-8", errors="surrogateescape") as file:
            opened = os.fstat(file.fileno())
            if not stat.S_ISREG(opened.st_mode) or opened.st_size > ALLOWED_MAX_SIZE:
                common.fail(f"{named} is no regular file of at most {ALLOWED_MAX_SIZE} bytes")
            lines = file.read(ALLOWED_MAX_SIZE).splitlines()
    except OSError as error:
        common.fail(f"{named} cannot be read: {error.strerror}")
    kept = []
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        found = LINE.fullmatch(line)
        if not found:
            common.fail(f"{named}, line {number}, is no allowed signer's line that this check reads:",
                        common.shown(line, 1))
        options = [((option[1] or option[2]).lower(), option[3]) for option in OPTION.finditer(found["options"] or "")]
        if len(dict(options)) != len(options):
            common.fail(f"{named}, line {number}, gives an option twice")
        namespaces = dict(options).get("namespaces")
        if covers(namespaces, RELEASE) and covers(namespaces, REBUILT):
            common.fail(f"{named}, line {number}, lets its key sign both a release ({RELEASE}) and a rebuilder's",
                        f'attestation ({REBUILT}): give a maintainer\'s line namespaces="{GIT},{RELEASE}", a',
                        f'rebuilder\'s namespaces="{REBUILT}"')
        kept.append(namespaces)
    return kept


def release_time(folder, version, plan, commit):
    """The time as of which the signatures of release VERSION in FOLDER are
    checked: the committer time of COMMIT, its ReleaseCommit, in this
    repository. Its .buildinfo, read strictly, must give the same time
    (its SOURCE_DATE_EPOCH): a download cannot date itself to before a
    key's valid-before."""
    path = folder / f"circulo-{version}.buildinfo"
    try:
        claimed = buildinfo.read(path, version, plan.architectures())[2]
    except (ValueError, OSError) as problem:
        common.fail(f"{path.name} is refused: {problem}")
    epoch = commit.time()
    if claimed != epoch:
        common.fail(f"{path.name} is refused: its SOURCE_DATE_EPOCH, {claimed} ({as_of(claimed)}), is not the",
                    f"commit time of {commit.described} ({commit.id[:12]}), {epoch} ({as_of(epoch)})")
    return epoch


def as_of(epoch):
    """EPOCH as messages tell it."""
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(epoch))


def _keygen(arguments, data, epoch=None):
    """What ssh-keygen -Y ARGUMENTS does with the file DATA as its input,
    holding keys to their lines' valid-after and valid-before as of EPOCH:
    whether it passed, and what it said."""
    when = [] if epoch is None else [f"-Overify-time={time.strftime('%Y%m%d%H%M%SZ', time.gmtime(epoch))}"]
    with open(data, "rb") as signed:
        done = subprocess.run(["ssh-keygen", "-Y", *arguments, *when], stdin=signed, capture_output=True)
    # Its messages end lines with \r\n, as on a terminal.
    said = (done.stdout + done.stderr).decode("utf-8", "surrogateescape").replace("\r\n", "\n")
    return done.returncode == 0, said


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


def verify(allowed, principal, namespace, signature, data, epoch):
    """The fingerprint of the key whose good signature of the file DATA in
    NAMESPACE SIGNATURE is, as PRINCIPAL's, as ALLOWED allows it as of
    EPOCH, else None; and what ssh-keygen said, escaped, on one line."""
    good, said = _keygen(["verify", "-f", allowed, "-I", principal, "-n", namespace, "-s", signature], data, epoch)
    key = GOOD.search(said) if good else None
    if good and not key:
        common.fail("ssh-keygen told a good signature without its key:", common.shown(said, 1))
    return key and key[1], common.shown(said.strip(), 3).replace("\n", "; ")


def namespace_of(signature, data):
    """The namespace, of those circulo's keys sign in, in which SIGNATURE
    is a good signature of DATA by whichever key made it; None where it is
    none of them, as when DATA was changed after it was signed."""
    for namespace in (RELEASE, GIT, REBUILT):
        if _keygen(["check-novalidate", "-n", namespace, "-s", signature], data)[0]:
            return namespace
    return None


def release_signer(allowed, named, signature, data, epoch, refused):
    """The principal, and the key's fingerprint, whose good signature of
    DATA in circulo-release SIGNATURE is, as ALLOWED (shown as NAMED)
    allows it as of the release's commit time EPOCH; else fails, saying
    REFUSED and why."""
    namespace = namespace_of(signature, data)
    if namespace is None:
        common.fail(refused, "it is no signature of this SHA256SUMS, which was changed after it was signed")
    found, said = _keygen(["find-principals", "-f", allowed, "-s", signature], data, epoch)
    names = [name for line in said.splitlines() for name in line.split(",") if name] if found else []
    if not names:
        common.fail(refused, f"its key is none that {named} allows as of the release's commit time,",
                    f"{as_of(epoch)} (ssh-keygen: {common.shown(said.strip(), 3)})".replace("\n", "; "))
    who = common.shown(", ".join(names), 1)
    if namespace != RELEASE:
        common.fail(refused, f"it is signed by {who} in the namespace {namespace} ({USES[namespace]}), not {RELEASE}")
    told = ""
    for name in names:
        key, told = verify(allowed, name, RELEASE, signature, data, epoch)
        if key:
            return name, key
    common.fail(refused, f"it is signed by {who}, whom {named} does not allow to sign a release (ssh-keygen: {told})")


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


def check_attester(key, name, folder, epoch):
    """Fails unless the key KEY signs in circulo-rebuilt as NAME, as the
    repository's allowed signers allow it as of the release's commit time
    EPOCH: told before a rebuild of minutes, not after it. The trial
    signature is written in FOLDER."""
    if not PRINCIPAL.fullmatch(name):
        common.fail(f"{common.shown(name, 1)} is no principal that an attestation can be named by")
    allowed_signers(ALLOWED_SIGNERS, "packaging/allowed_signers")
    trial = folder / "attester"
    trial.write_text(f"{name} attests that circulo's releases are made again byte for byte\n")
    (folder / "attester.sig").write_bytes(sign(key, REBUILT, trial))
    good, told = verify(ALLOWED_SIGNERS, name, REBUILT, folder / "attester.sig", trial, epoch)
    if not good:
        common.fail(f"packaging/allowed_signers does not allow {key}'s key to sign as {name} in the namespace",
                    f"{REBUILT} as of the release's commit time, {as_of(epoch)} (ssh-keygen: {told}): no attestation",
                    f'of it would be counted. Add there first a line of its own: {name} namespaces="{REBUILT}" and',
                    "the key's public key, as its .pub file has it (a maintainer's line lets no key attest, and a",
                    "key counts as no rebuilder of a release that it signed)")
