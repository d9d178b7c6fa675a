#!/bin/sh
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# The last step of the seal that a release's program runs in as it is
# checked (user_namespace.sealed): run as the root of a user namespace whose
# other ids no account has, in mount, network, host-name, IPC and process
# namespaces of its own, it makes a root of its own, a tmpfs that goes with
# the namespace, and runs the command there as id 1000, with no capability
# left to leave that root by.
#
# Usage: sealed.sh [--bare] [--seconds N] FOLDER COMMAND [ARGUMENT...]
#   FOLDER is the root's /program, read-only. --bare: the root holds nothing
#   else, for a static program that must need nothing else; otherwise it
#   holds this machine's /usr and /etc, read-only, and a /dev, /proc and /tmp
#   of its own, for an emulator such as qemu-user or wine. The command runs
#   in the root's /, with PATH and HOME (/tmp) alone in its environment,
#   for at most N seconds (the bound below by default), and writes at most
#   the bound below to any one file, its standard output and error among them.
set -eu

bare=false seconds=120
while :; do
    case $1 in
    --bare) bare=true && shift ;;
    --seconds) seconds=$2 && shift 2 ;;
    *) break ;;
    esac
done
folder=$1
shift

# Read-only, with no setuid program and no device: nothing bound in lets
# the command write or gain an id.
bind() {
    mount --bind "$1" "$2"
    mount -o remount,bind,ro,nosuid,nodev "$2"
}

# Bounds on a hostile program, generous for the real one, which writes
# nine short lines at once: under wine, whose first start makes its prefix
# in the seal's /tmp, it takes some 10 seconds here (the zip's whole
# check-file), writes 694 MiB there (du -sk of it), and its largest file,
# mshtml.dll, is 26 MiB; under qemu-user it takes well under a second. The tmpfs, in RAM, bounds all it writes, its
# standard output and error among them (kept beside its root, out of its
# reach); ulimit -f (in 512-byte blocks) bounds each file.
bytes=67108864
mount -t tmpfs -o mode=755,size=1g,nosuid,nodev circulo-sealed /mnt
root=/mnt/root
mkdir -m 755 "$root" "$root/program"
bind "$folder" "$root/program"
if ! $bare; then
    mkdir "$root/usr" "$root/etc" "$root/dev" "$root/proc" "$root/tmp"
    chmod 1777 "$root/tmp"
    for link in bin lib lib32 lib64 libx32 sbin; do
        if [ -L "/$link" ]; then
            ln -s "$(readlink "/$link")" "$root/$link"
        fi
    done
    bind /usr "$root/usr"
    bind /etc "$root/etc"
    # Devices are bound one by one, as a tmpfs of the seal's makes none.
    for device in null zero full random urandom; do
        touch "$root/dev/$device"
        mount --bind "/dev/$device" "$root/dev/$device"
    done
    mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
fi
# This shell, the seal's first process, stays, as it keeps the signal
# that unshare --kill-child gives it, which chroot --userspec clears: should
# the check be killed, the shell goes and the kernel ends all the seal holds.
status=0
(
    ulimit -f $((bytes / 512))
    exec timeout --kill-after=5 "$seconds" env -i PATH=/usr/bin:/bin HOME=/tmp \
        /usr/sbin/chroot --userspec=1000:1000 "$root" "$@"
) >/mnt/output 2>/mnt/errors || status=$?
case $status in
124 | 137) echo "sealed.sh: the program ran for more than $seconds seconds" >&2 ;;
153) echo "sealed.sh: the program wrote more than $bytes bytes to a file" >&2 ;;
esac
cat /mnt/output
cat /mnt/errors >&2
exit "$status"
