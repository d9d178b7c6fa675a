#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks that a Debian package of the release installs, runs, shows its
# page and purges cleanly, leaving no file behind, in a clean root made from
# this machine's Debian archive: a package of this machine's architecture by
# piuparts, in a root of every supported Debian release (the package is made
# on the oldest, and installs on every later one); another architecture's,
# which piuparts cannot install, in a root of the release's suite with that
# architecture added, where its program runs under its target's emulator
# with the root's own loader and libraries.
#
# Usage: scripts/check/deb-install.sh FILE
#   piuparts needs root; a foreign package's root is made in mmdebstrap's
#   unshare mode, as release/root.py says.
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $kind == deb ]] || fail "$name is no Debian package of packaging/targets"
make_scratch
find_debian_archives

if [[ $arch == "$(dpkg --print-architecture)" ]]; then
    ((EUID == 0)) || fail "run as root: piuparts installs the package in a chroot"
    require_commands piuparts:piuparts debootstrap:debootstrap
    # piuparts copies into its root only the files named for its steps, and
    # runs those whose names begin with a step's: pre_circulo_output, the
    # nine lines, begins with none.
    cp -R "$circulo_top/tests/piuparts" "$scratch/scripts"
    cp "$circulo_top/tests/expected_output.txt" "$scratch/scripts/pre_circulo_output"
    while read -r release codename; do
        piuparts --distribution="$codename" --mirror="$mirror main" --scriptsdir="$scratch/scripts" \
            "$file" >"$scratch/piuparts.log" 2>&1 || {
            tail -n 60 "$scratch/piuparts.log" >&2
            fail "piuparts failed on $codename"
        }
        echo "$name: installed, ran, showed its page and purged without a trace on Debian $release ($codename)" \
            "(piuparts)"
    done < <(grep -Ev '^(#|$)' "$circulo_top/packaging/debian/supported-releases")
    exit 0
fi

require_commands mmdebstrap:mmdebstrap
mapfile -t sources < <(debian_sources "$release_suite" deb)
set_runner
# shellcheck disable=SC2016 # the root's path is the hook's own $1
mmdebstrap --mode=unshare --variant=apt --architectures="amd64,$arch" --include=man-db,qemu-user \
    --customize-hook="upload $(sh_quote "$file") /tmp/circulo.deb" \
    --customize-hook="upload $(sh_quote "$circulo_top/tests/expected_output.txt") /tmp/expected" \
    --customize-hook="upload $(sh_quote "$circulo_top/scripts/check/in-foreign-root.sh") /tmp/install.sh" \
    --customize-hook="chroot \"\$1\" sh /tmp/install.sh $arch ${runner[*]}" \
    "$release_suite" /dev/null "${sources[@]}" </dev/null >"$scratch/mmdebstrap.log" 2>&1 || {
    tail -n 40 "$scratch/mmdebstrap.log" >&2
    fail "$name did not install, run and purge cleanly"
}
echo "$name: installed, ran under ${runner[*]}, showed its page and purged without a trace on Debian $release_suite"
