#!/usr/bin/env bash
# Runs a Windows program under wine: the emulator through which CMake runs
# the Windows build's programs and tests.
#
# Usage: wine.sh PROGRAM [ARGUMENT...]
#
# Wine's first start makes its prefix (WINEPREFIX, or ~/.wine), printing
# lines that WINEDEBUG does not silence, and wine's server and services
# keep the streams of whoever started them, so that a caller waiting for
# those to close (CTest, or CMake listing the tests) would wait for as long as
# they run. So the prefix is made and the server and services started here,
# with their streams closed, before the program runs; they end a minute after
# the last program.
set -euo pipefail

export WINEDEBUG=-all
prefix=${WINEPREFIX:-$HOME/.wine}
mkdir -p "$(dirname "$prefix")"

# Programs started side by side make the prefix and the server once. What
# starts here lives on, so it must not keep the lock: 9>&- on each.
{
    flock 9
    if [[ ! -f $prefix/system.reg ]]; then
        wineboot --init </dev/null >/dev/null 2>&1 9>&-
        wineserver --wait </dev/null >/dev/null 2>&1 9>&-
    fi
    # 2: a server already runs for this prefix.
    status=0
    wineserver --persistent=60 </dev/null >/dev/null 2>&1 9>&- || status=$?
    if ((status == 0)); then
        # The first program a server runs starts wine's services, which
        # keep its streams: let that be one with none.
        wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
    elif ((status != 2)); then
        echo "wine.sh: wineserver could not start (status $status)" >&2
        exit 1
    fi
} 9>"$prefix.lock"

exec wine "$@"
