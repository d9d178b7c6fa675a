#!/bin/sh
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Run by the release check (release/check_deb.py) in a clean root of another
# architecture's: installs what /tmp/circulo.deb depends on, then the
# package; its program, run under RUNNER, sealed (as ID, which no account
# of the machine has, with no capability, no network and namespaces of its
# own), writes what /tmp/expected holds;
# man finds its page; and once purged, it leaves no file that was not there
# before it.
#
# Usage: in_foreign_root.sh ARCHITECTURE ID RUNNER...
set -eu
architecture=$1 id=$2
shift 2
files() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
        -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune -o -print |
        sort
}
export DEBIAN_FRONTEND=noninteractive
# What it depends on first, so that only what the package itself brings is
# compared; each of its dependencies a word, as the check held them to
# Debian's package names and versions before the root was made.
# shellcheck disable=SC2046
apt-get install -y -q --no-install-recommends $(dpkg-deb --field /tmp/circulo.deb Depends |
    sed "s/ *([^)]*)//g; s/ *, */ /g; s/\([^ ]*\)/\1:$architecture/g") >/dev/null
files >/tmp/before
apt-get install -y -q --no-install-recommends /tmp/circulo.deb >/dev/null
# Bounds on a hostile program, generous for the real one, which writes nine
# short lines at once, even under qemu-user: what it writes to the file,
# and, as the seal's first process (which goes, and the seal with it,
# should the check be killed), how long it runs.
status=0
(ulimit -f 2048 && exec unshare --net --ipc --uts --pid --fork --kill-child timeout --kill-after=5 120 \
    setpriv --reuid="$id" --regid="$id" --clear-groups --no-new-privs --inh-caps=-all --bounding-set=-all \
    "$@" /usr/bin/circulo) >/tmp/output || status=$?
case $status in
0) ;;
124 | 137) echo "in_foreign_root.sh: circulo ran for more than 120 seconds" >&2 && exit 1 ;;
153) echo "in_foreign_root.sh: circulo wrote more than 1 MiB" >&2 && exit 1 ;;
*) exit "$status" ;;
esac
cmp /tmp/expected /tmp/output
test "$(man -w circulo)" = /usr/share/man/man1/circulo.1.gz
apt-get purge -y -q "circulo:$architecture" >/dev/null
files >/tmp/after
diff /tmp/before /tmp/after
