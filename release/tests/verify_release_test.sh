#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes a release again as a user who downloaded it would, after Debian's
# archive and the repository have moved on: an ordinary user, made for the
# run with the subordinate ids that Debian gives, in a clone of its own that
# has moved on past the release's tag (release/tests/moved_on_clone.sh: another
# suite, no armhf targets, another licence for glibc), with only the
# release's files, each readable by it alone, and each in a folder whose
# name has a space. The packages come from a copy that the clone's
# scripts/archive-copy.sh makes, for the tagged commit's suites, of what the
# release's root needs, served on 127.0.0.1 in a network of the run's own,
# where this machine's archive is out of reach: held to the tagged commit's
# source and plan, every file must be made again byte for byte, armhf's
# among them, leaving no log behind. With one package of the copy altered,
# the check must fail, naming it.
#
# Usage: verify_release_test.sh RELEASE
#   RELEASE is a release that scripts/dist.sh made of HEAD. Run as root;
#   run as another user, it ends with status 77, skipped.
set -euo pipefail

readonly given=$1
version=$(sed -n 's/^circulo-\(.*\)\.buildinfo$/\1/p' < <(ls "$given"))
readonly version
top=$(cd "$(dirname "$0")/../.." && pwd)
readonly top user=circulo-verifier-$$ port=8080
fail() {
    echo "FAIL (verify_release_test.sh): $*" >&2
    exit 1
}
# It makes a user, and a network of its own, as root alone can.
((EUID == 0)) || exit 77

scratch=$(mktemp -d)
readonly scratch
useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
trap 'userdel "$user"; rm -rf "$scratch"' EXIT
chmod go=rx "$scratch"
mkdir "$scratch/My Downloads" "$scratch/my tmp"
cp -R "$given" "$scratch/My Downloads/release"
bash "$top/release/tests/moved_on_clone.sh" "$version" "$scratch/my checkout"
chown -R "$user" "$scratch/My Downloads" "$scratch/my tmp" "$scratch/my checkout"
chmod 0600 "$scratch/My Downloads/release"/*

bash "$scratch/my checkout/scripts/archive-copy.sh" "$given" "$scratch/copy" >"$scratch/archive-copy.log" 2>&1 ||
    fail "archive-copy.sh failed: $(cat "$scratch/archive-copy.log")"
grep -F ": the suites bookworm, bookworm-updates, bookworm-security of the plan of the commit tagged v$version" \
    "$scratch/archive-copy.log" >/dev/null ||
    fail "archive-copy.sh did not copy for the tagged commit's suites: $(cat "$scratch/archive-copy.log")"
# An altered copy: one package's bytes changed, the rest shared.
cp -R --link "$scratch/copy" "$scratch/altered"
altered=$(find "$scratch/altered" -name 'zlib1g_*_amd64.deb')
cp --remove-destination "$altered" "$altered.new" && mv "$altered.new" "$altered"
printf 'altered' | dd of="$altered" bs=1 seek=4096 conv=notrunc status=none
chmod -R go=rX "$scratch/copy" "$scratch/altered"

# Serves COPY on 127.0.0.1, in a network that holds nothing else, and runs
# the check there as the user.
verify_from() {
    # shellcheck disable=SC2016 # the inner shell's own expansions
    unshare --net bash -c '
        set -euo pipefail
        ip link set lo up
        python3 -m http.server --bind 127.0.0.1 --directory "$1" "$2" >/dev/null 2>&1 &
        trap "kill $!" EXIT
        until (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null; do sleep 0.2; done
        cd /tmp
        runuser -u "$3" -- env TMPDIR="$4/my tmp" bash "$4/my checkout/scripts/verify-release.sh" --archive "http://127.0.0.1:$2/debian" \
            --security-archive "http://127.0.0.1:$2/debian-security" "$4/My Downloads/release"
    ' bash "$1" "$port" "$user" "$scratch"
}

verify_from "$scratch/copy" >"$scratch/verify.log" 2>&1 || fail "the check failed: $(cat "$scratch/verify.log")"
for told in "the source archive: that of the commit tagged v$version" \
    "verify-release.sh: every file of release $version is made again byte for byte" \
    "same: circulo_${version}_armhf.deb" "same: circulo-$version-armv7-linux.tar.gz"; do
    grep -F -- "$told" "$scratch/verify.log" >/dev/null || fail "not told '$told': $(cat "$scratch/verify.log")"
done
[[ -z $(ls -A "$scratch/my tmp") ]] || fail "verify-release.sh left in TMPDIR: $(ls -A "$scratch/my tmp")"
if verify_from "$scratch/altered" >"$scratch/altered.log" 2>&1; then
    fail "the check passed with an altered package in the copy"
fi
grep -E "zlib1g_[^ ]*_amd64\.deb is not the package that the index names" "$scratch/altered.log" ||
    fail "the check failed, but did not name the altered package: $(cat "$scratch/altered.log")"
