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
# Usage: sealed.sh [--bare] FOLDER COMMAND [ARGUMENT...]
#   FOLDER is the root's /program, read-only. --bare: the root holds nothing
#   else, for a static program that must need nothing else; otherwise it
#   holds this machine's /usr and /etc, read-only, and a /dev, /proc and /tmp
#   of its own, for an emulator such as qemu-user or wine. The command runs
#   in the root's /, with PATH and HOME (/tmp) alone in its environment.
set -eu

bare=false
if [ "$1" = --bare ]; then
    bare=true
    shift
fi
folder=$1
shift

# Read-only, with no setuid program and no device: nothing bound in lets
# the command write or gain an id.
bind() {
    mount --bind "$1" "$2"
    mount -o remount,bind,ro,nosuid,nodev "$2"
}

root=/mnt
mount -t tmpfs -o mode=755,size=4g,nosuid,nodev circulo-sealed "$root"
mkdir "$root/program"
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
exec env -i PATH=/usr/bin:/bin HOME=/tmp /usr/sbin/chroot --userspec=1000:1000 "$root" "$@"
