#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Runs CI in a fresh minimal root of another Debian release, as a newcomer's
# machine would meet the project: made by debootstrap from this machine's
# own Debian archive, with nothing added, then `bash .ci/run` in a clone of
# HEAD, which starts with the README's quick start. The release made there,
# under another umask and git's core.autocrlf, must be byte for byte the one
# in this checkout's dist/, which this machine's run made, each file mode
# 0644.
#
# It runs in mount and process namespaces of its own: nothing it mounts
# reaches this machine's mount table, and nothing started in the root
# outlives it. The root is removed however the run ends.
#
# Usage: .ci/in-fresh-root.sh CODENAME
set -euo pipefail

cd "$(dirname "$0")/.."
checkout=$(pwd -P)
readonly checkout codename=${1:?usage: .ci/in-fresh-root.sh CODENAME}

fail() {
    echo "in-fresh-root.sh: $*" >&2
    exit 1
}

((EUID == 0)) || fail "run as root: the root is made by debootstrap and entered by chroot"
[[ -s dist/SHA256SUMS ]] || fail "there is no release in dist/ to compare with: run scripts/dist.sh first"
if [[ -z ${CIRCULO_IN_OWN_NAMESPACES:-} ]]; then
    # The caller stays in the machine's own namespaces: what its mount table
    # holds is read through these, before and after the root's mounts, as no
    # process of the machine's is seen from the new ones.
    exec 7<"/proc/$PPID/mountinfo" 8<"/proc/$PPID/mountinfo"
    exec unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
        env CIRCULO_IN_OWN_NAMESPACES=1 bash "$0" "$@"
fi
command -v debootstrap >/dev/null || fail "debootstrap was not found: it comes with Debian's package debootstrap"

# This machine's Debian archive and security archive, as apt reaches them.
# shellcheck source=/dev/null
. /etc/os-release
archive_of() {
    # shellcheck disable=SC2016 # apt's own format, not the shell's
    apt-get indextargets --format '$(REPO_URI)' "Label: $1" "Codename: $2" | sed -n 1p
}
mirror=$(archive_of Debian "$VERSION_CODENAME")
security=$(archive_of Debian-Security "$VERSION_CODENAME-security")
[[ -n $mirror ]] || fail "apt reaches no Debian archive for $VERSION_CODENAME here"

root=$(mktemp -d -p /var/tmp "circulo-ci-$codename.XXXXXX")
readonly root
# It becomes /, which every user must be able to enter.
chmod u=rwx,go=rx "$root"
cleanup() {
    umount --recursive --lazy "$root"/{dev,proc,sys} 2>/dev/null || true
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== making a minimal $codename root in $root from $mirror"
debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$root.log" 2>&1 || {
    tail -n 20 "$root.log" >&2
    rm -f "$root.log"
    fail "debootstrap could not make a $codename root"
}
rm -f "$root.log"
{
    echo "deb $mirror $codename main"
    echo "deb $mirror $codename-updates main"
    if [[ -n $security ]]; then
        echo "deb $security $codename-security main"
    fi
} >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A proxy that inspects TLS signs with an authority that this machine's
# administrator added; the root's ca-certificates takes it in when it is
# installed, so npm there trusts what it trusts here.
if [[ -d /usr/local/share/ca-certificates ]]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp -R /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi

# debootstrap installs ca-certificates itself for an HTTPS mirror, before
# the authorities above are there: take them in now.
if [[ -x $root/usr/sbin/update-ca-certificates ]]; then
    chroot "$root" update-ca-certificates >/dev/null
fi

machine_mounts=$(cat <&7)
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
# None of these reached the machine's own mount table, and its /dev/shm is
# as it was.
machine_mounts_now=$(cat <&8)
if grep -F -e " $root/" -e " $root " <<<"$machine_mounts_now" ||
    ! diff <(grep -F ' /dev/shm ' <<<"$machine_mounts") <(grep -F ' /dev/shm ' <<<"$machine_mounts_now"); then
    fail "the root's mounts reached this machine's mount table"
fi
exec 7<&- 8<&-

git -c "safe.directory=$checkout" clone --quiet --no-hardlinks "$checkout" "$root/root/circulo"

echo "== in the $codename root: .ci/run"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root CI=true \
    CIRCULO_CI_IN_FRESH_ROOT="$codename" DEBIAN_FRONTEND=noninteractive \
    bash -c "cd /root/circulo && bash .ci/run"

echo "== the $codename root's release, byte for byte this machine's"
made=$root/root/circulo/dist
diff <(cd dist && LC_ALL=C ls -A) <(cd "$made" && LC_ALL=C ls -A) ||
    fail "the $codename root made other release files (< here, > there)"
diff dist/SHA256SUMS "$made/SHA256SUMS" || fail "the $codename root's files differ (< here, > there)"
for file in dist/*; do
    cmp "$file" "$made/${file#dist/}" || fail "the $codename root made another ${file#dist/}"
    [[ $(stat -c %a "$made/${file#dist/}") == 644 ]] || fail "the $codename root's ${file#dist/} is not mode 0644"
    echo "same: ${file#dist/}"
done
