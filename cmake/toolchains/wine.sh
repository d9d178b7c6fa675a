#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Runs a Windows program under wine: the emulator through which CMake runs
# the Windows build's programs and tests.
#
# Usage: wine.sh [--no-host-drive] FOLDER PROGRAM [ARGUMENT...]
#        wine.sh FOLDER --stop
#   FOLDER holds all that wine keeps: its prefix (some 700 MB, made on the
#   first run), the home folder it is given, a lock and wine.log, where what
#   wine's start-up says goes. The Windows build
#   gives its own build folder's wine/, so nothing is written under the
#   user's home. --stop ends wine's server and services for that prefix.
#   --no-host-drive takes from the prefix wine's drive Z: onto this
#   machine's /, which a Windows program reaches files by: the release
#   check's, which runs a release's program in a seal of its own
#   (release/sealed.sh), gives it only its own folder, which wine reaches
#   without a drive.
#
# Wine's first start makes its prefix, printing lines that WINEDEBUG does
# not silence, and wine's server and services keep the streams and the open
# files of whoever started them, so that a caller waiting for those to close
# (CTest, or CMake listing the tests) would wait for as long as they run. So
# the prefix is made and the server and services started here, holding none
# of the caller's files, before the program runs; they end a minute after the
# last program, or at --stop, which the build's tests end with.
set -euo pipefail

fail() {
    echo "wine.sh: $*" >&2
    exit 1
}

no_host_drive=false
if [[ ${1-} == --no-host-drive ]]; then
    no_host_drive=true
    shift
fi
(($# >= 2)) || fail "usage: wine.sh [--no-host-drive] FOLDER PROGRAM [ARGUMENT...] | wine.sh FOLDER --stop"
for tool in wine wineboot wineserver; do
    command -v "$tool" >/dev/null || fail "$tool was not found: it comes with Debian's packages wine and wine64"
done
command -v flock >/dev/null || fail "flock was not found: it comes with Debian's package util-linux"

mkdir -p "$1/home"
folder=$(cd "$1" && pwd)
shift
export WINEPREFIX=$folder/prefix HOME=$folder/home WINEDEBUG=-all
# Wine keeps its server's socket in a folder wine-XXXXXX of the temporary
# folder, which it leaves there; and Debian 13's wine (10.0) aborts as it
# makes that folder wherever TMPDIR is set ("free(): invalid pointer"). So
# wine runs with TMPDIR unset, its server's folder in /tmp, which --stop
# removes.
unset TMPDIR
# Neither menus, nor .NET, nor a browser engine: nothing to install or to
# write outside the prefix.
export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=d;mshtml=d'
unset XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME

if [[ $1 == --stop ]]; then
    wineserver --kill 2>/dev/null || true
    wineserver --wait
    # The server's folder is named for the prefix's device and inode.
    if [[ -d $WINEPREFIX ]]; then
        read -r device inode <<<"$(stat -c '%D %i' "$WINEPREFIX")"
        printf -v server 'server-%x-%x' "0x$device" "$inode"
        for socket_folder in /tmp/wine-*/"$server"; do
            if [[ -d $socket_folder && -O $socket_folder ]]; then
                rm -rf "$socket_folder"
                rmdir "${socket_folder%/*}" 2>/dev/null || true
            fi
        done
    fi
    exit 0
fi

# Starts a command that may outlive this script with no stream and no open
# file of its caller's; what it says goes to wine.log.
start_detached() {
    (
        for descriptor in /proc/self/fd/*; do
            descriptor=${descriptor##*/}
            if ((descriptor > 2)); then
                eval "exec $descriptor>&-"
            fi
        done
        exec "$@"
    ) </dev/null >>"$folder/wine.log" 2>&1
}

# Programs started side by side make the prefix and the server once.
{
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        if ! start_detached wineboot --init || ! start_detached wineserver --wait ||
            [[ ! -f $WINEPREFIX/system.reg ]]; then
            rm -rf "$WINEPREFIX"
            fail "wine could not make its prefix in $WINEPREFIX: $(tail -n 5 "$folder/wine.log")"
        fi
    fi
    if $no_host_drive; then
        rm -f "$WINEPREFIX/dosdevices/z:"
    fi
    # 2: a server already runs for this prefix.
    status=0
    start_detached wineserver --persistent=60 || status=$?
    if ((status == 0)); then
        # The first program a server runs starts wine's services, which
        # keep its streams: let that be one with none.
        start_detached wine cmd.exe /c exit
    elif ((status != 2)); then
        fail "wineserver could not start (status $status)"
    fi
} 9>"$folder/lock"

exec wine "$@"
