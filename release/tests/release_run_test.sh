#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# What making a release, or making one again, does to the machine that runs
# it, each case in a clone of this checkout's HEAD, with TMPDIR a scratch
# folder of its own:
#   sealed          a probe at the top of the build, with scripts/dist.sh
#                   run from a terminal, reaches no network (a listener on
#                   127.0.0.1 sees nothing), finds no terminal, cannot
#                   write into this machine's /dev/shm, and runs its
#                   commands with no CIRCULO_ setting;
#   dist_signal     SIGTERM to scripts/dist.sh as it builds ends it and all
#                   it started within 20 seconds, leaves dist/ as it was
#                   and TMPDIR empty;
#   verify_signal   the same of scripts/verify-release.sh, on RELEASE;
#   system_user     a system user, which has no subordinate ids, is told to
#                   add a range that no other user has, and, given a source
#                   archive in a folder it may not enter, that it may not
#                   read it (needs root, to make that user; without it, the
#                   case is skipped);
#   build_ids       as scripts/dist.sh builds, its build runs as ids that no
#                   account and no user's subordinate ids have, and neither
#                   uid 1000, nor 2345, nor a user made for the case can
#                   write into the build tree or replace a folder on the way
#                   to it; SIGTERM then ends the run as in dist_signal
#                   (needs root, to make that user and act as the others);
#   tmpdir_modes    the release root (python3 -B release root) refuses a
#                   TMPDIR under a folder that others than root and the user
#                   may write, but where it is sticky and root's (needs
#                   root, to give folders away).
#
# Usage: release_run_test.sh CASE RELEASE
#   RELEASE is a release folder that scripts/dist.sh made of HEAD.
set -euo pipefail

readonly case_name=$1 given=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
readonly top scratch
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# In folders whose names have spaces, as users' have.
clone="$scratch/my checkout"
# Through a bundle, as git clones a checkout that another user owns only
# when told, in a way its own helpers do not hear, that it is safe.
git -C "$top" -c "safe.directory=$top" bundle create --quiet "$scratch/head.bundle" HEAD
git -c advice.detachedHead=false clone --quiet "$scratch/head.bundle" "$clone"
mkdir "$scratch/my tmp"
export TMPDIR="$scratch/my tmp"

# The processes of the run: each whose command line, working folder or
# root is in the scratch folder (the clone, TMPDIR and the release roots in
# it), but this script's own.
run_processes() {
    local process command_line
    for process in /proc/[0-9]*; do
        [[ ${process#/proc/} != "$$" ]] || continue
        command_line=$(tr '\0' ' ' <"$process/cmdline" 2>/dev/null) || continue
        if [[ $command_line == *"$scratch"* || $(readlink "$process/cwd") == "$scratch"* ||
            $(readlink "$process/root") == "$scratch"* ]]; then
            echo "${process#/proc/}"
        fi
    done 2>/dev/null
}

# Starts COMMAND... in a session of its own, waits until its build has
# started, sends it SIGTERM, and then wants within 20 seconds every process
# of it gone and TMPDIR empty.
end_by_signal() {
    setsid "$@" >"$scratch/run.log" 2>&1 &
    local run=$! waited=0
    until grep 'building as' "$TMPDIR"/*.log >/dev/null 2>&1; do
        sleep 1
        kill -0 "$run" 2>/dev/null || fail "the run ended before it was sent a signal: $(cat "$scratch/run.log")"
        ((++waited < 240)) || fail "the build did not start within 4 minutes"
    done
    # Into the build: its compilers running.
    sleep 5
    if declare -F while_building >/dev/null; then
        while_building
    fi
    kill -TERM "$run"
    for ((waited = 0; waited < 20; waited++)); do
        if ! kill -0 "$run" 2>/dev/null && [[ -z $(run_processes) ]]; then
            break
        fi
        sleep 1
    done
    kill -0 "$run" 2>/dev/null && fail "the run still runs 20 seconds after SIGTERM"
    [[ -z $(run_processes) ]] || fail "20 seconds after SIGTERM these still run: $(run_processes | xargs -r ps -o pid,args -p)"
    [[ -z $(ls -A "$TMPDIR") ]] || fail "TMPDIR holds what the run left: $(ls -A "$TMPDIR")"
    echo "ended, and everything it started, within $waited seconds, leaving TMPDIR empty"
}

case $case_name in
sealed)
    # The listener takes what reaches it, on a port of its own.
    python3 -c '
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
print(server.getsockname()[1], flush=True)
connection, _ = server.accept()
open(sys.argv[1], "w").write("reached\n")' "$scratch/reached" >"$scratch/port" &
    listener=$!
    trap 'kill $listener 2>/dev/null || true; rm -rf "$scratch"' EXIT
    until [[ -s $scratch/port ]]; do sleep 0.1; done
    port=$(cat "$scratch/port")
    probe=circulo-probe-$$
    # At the top of the build's job, which it then ends.
    python3 - "$clone/release/build.py" "$port" "$probe" <<'PROBE'
import sys
from pathlib import Path
path, port, probe = sys.argv[1:]
probing = f'''
    import socket
    try:
        socket.create_connection(("127.0.0.1", {port}), timeout=5).close()
        print("probe: reached the network")
    except OSError:
        print("probe: no network")
    try:
        open("/dev/tty").close()
        print("probe: a terminal")
    except OSError:
        print("probe: no terminal")
    try:
        Path("/dev/shm/{probe}").write_text("hello\\n")
        print("probe: wrote /dev/shm")
    except OSError:
        pass
    # What the build's commands see, run as it runs cmake.
    told = [line for line in common.output(["env"]).splitlines() if line.startswith("CIRCULO_")]
    print("probe: environment " + (" ".join(told) or "of no CIRCULO_"))
    return 1
'''
text = Path(path).read_text()
start = "def main(arguments):\n"
assert start in text, "the build has no main()"
Path(path).write_text(text.replace(start, start + probing.lstrip("\n"), 1))
PROBE
    git -C "$clone" -c user.name=probe -c user.email=probe@example.org commit --quiet -am "A probe of the build"
    # dist.sh from a terminal of its own.
    if script --quiet --return --command "bash '$clone/scripts/dist.sh' --unreleased" /dev/null >"$scratch/run.log" 2>&1; then
        fail "dist.sh passed with the probe in its build"
    fi
    log=$(ls "$TMPDIR"/circulo-dist.*.log)
    grep '^probe: ' "$log" || fail "the probe did not run: $(tail -n 20 "$log")"
    grep -x 'probe: no network' "$log" >/dev/null || fail "the build reached the network"
    [[ ! -e $scratch/reached ]] || fail "the listener on 127.0.0.1 was reached"
    grep -x 'probe: no terminal' "$log" >/dev/null || fail "the build found a terminal"
    grep -x 'probe: environment of no CIRCULO_' "$log" >/dev/null ||
        fail "the build's commands see the release program's own settings: $(grep '^probe: environment' "$log")"
    [[ ! -e /dev/shm/$probe ]] || {
        rm -f "/dev/shm/$probe"
        fail "the build wrote into this machine's /dev/shm"
    }
    ;;
dist_signal)
    cp -R "$given" "$clone/dist"
    (cd "$clone/dist" && sha256sum -- *) >"$scratch/dist"
    end_by_signal bash "$clone/scripts/dist.sh" --unreleased
    (cd "$clone/dist" && sha256sum -- *) | cmp - "$scratch/dist" || fail "dist/ changed"
    [[ -z $(find "$clone" -maxdepth 1 -name 'dist.*') ]] || fail "the run left $(ls -d "$clone"/dist.*)"
    ;;
verify_signal)
    end_by_signal bash "$clone/scripts/verify-release.sh" "$given"
    ;;
system_user)
    ((EUID == 0)) || exit 77
    system_user=circulo-system-$$
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$system_user"
    trap 'userdel "$system_user"; rm -rf "$scratch"' EXIT
    # What the system user reads, where it may: the release given may be in
    # a checkout that only its owner may enter, as root's own home is.
    cp "$given/$(cd "$given" && ls circulo-*[0-9].tar.gz)" "$scratch/"
    chmod -R go=rX "$scratch"
    # Where it may not, it is told so, and nothing else.
    mkdir -m 0700 "$scratch/private"
    cp "$scratch/"circulo-*[0-9].tar.gz "$scratch/private/"
    if told=$(cd "$scratch" && runuser -u "$system_user" -- python3 -B "$clone/release" root \
        "$scratch/private/$(cd "$given" && ls circulo-*[0-9].tar.gz)" "$scratch/made" 2>&1); then
        fail "the release root went on with a source archive that its user may not read"
    fi
    [[ $told == *"may not read it (permission denied)"* ]] ||
        fail "the release root did not say that its user may not read the source archive: $told"
    if told=$(cd "$scratch" && runuser -u "$system_user" -- python3 -B "$clone/release" root \
        "$scratch/$(cd "$given" && ls circulo-*[0-9].tar.gz)" "$scratch/made" 2>&1); then
        fail "the release root went on without subordinate ids"
    fi
    first=$(sed -n 's/.*--add-subuids \([0-9]*\)-.*/\1/p' <<<"$told")
    [[ -n $first ]] || fail "the release root did not say what to run: $told"
    awk -F: -v first="$first" '$2 + $3 > first { taken = 1 } END { exit taken }' /etc/subuid /etc/subgid ||
        fail "the range told, from $first, is another user's: $told"
    ;;
build_ids)
    ((EUID == 0)) || exit 77
    other=circulo-other-$$
    # An account, with subordinate ids, in the range that the build's ids
    # are drawn from, which the build must pass over as it does every other.
    useradd --key UID_MAX=2147483647 --no-log-init --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --uid 1073742824 "$other"
    usermod --add-subuids 1073807360-1073872895 --add-subgids 1073807360-1073872895 "$other"
    trap 'userdel "$other"; rm -rf "$scratch"' EXIT
    # Only the modes of the release root keep the others out of the build.
    chmod go=rx "$scratch" "$TMPDIR"
    # Whether an id is in a range of a subordinate ids' FILE.
    subordinate() {
        awk -F: -v id="$2" '$2 <= id && id < $2 + $3 { found = 1 } END { exit !found }' "$1" 2>/dev/null
    }
    # What is found goes to a file: the run is ended in any case.
    while_building() {
        local process root="" tree uid ids found=false dir as_other
        for process in $(run_processes); do
            root=$(readlink "/proc/$process/root") || continue
            [[ $root == / ]] || break
        done
        [[ $root == "$TMPDIR"/* && -f $root/out/settings ]] || {
            echo "no process of the run is in the release root" >>"$scratch/problems"
            return
        }
        tree=$root$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["folder"])' "$root/out/settings")
        for process in $(run_processes); do
            [[ $(readlink "/proc/$process/cwd") == "$tree"/* ]] || continue
            found=true
            read -ra ids <<<"$(awk '/^[UG]id:/ { printf "%s %s %s %s ", $2, $3, $4, $5 }' "/proc/$process/status" 2>/dev/null)"
            ((${#ids[@]} == 8)) || continue
            for uid in "${ids[@]:0:4}"; do
                if getent passwd "$uid" >/dev/null || subordinate /etc/subuid "$uid"; then
                    echo "build process $process runs as uid $uid, which is this machine's" >>"$scratch/problems"
                fi
            done
            for uid in "${ids[@]:4:4}"; do
                if getent group "$uid" >/dev/null || subordinate /etc/subgid "$uid"; then
                    echo "build process $process runs as gid $uid, which is this machine's" >>"$scratch/problems"
                fi
            done
        done
        $found || echo "no process of the build works in $tree" >>"$scratch/problems"
        echo "the build runs as uid $(stat -c %u "$tree"), in $tree"
        for uid in 1000 2345 "$(id -u "$other")"; do
            as_other=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --)
            # shellcheck disable=SC2016 # the inner shell expands its own argument
            if "${as_other[@]}" sh -c 'echo changed >>"$1"' sh "$(ls -d "$tree"/circulo-*)/README.md" 2>/dev/null; then
                echo "uid $uid wrote into the build tree's README.md" >>"$scratch/problems"
            fi
            found=$({ "${as_other[@]}" find "$tree" -writable -print 2>/dev/null || true; } | head -n 3 | paste -sd ' ')
            [[ -z $found ]] || echo "uid $uid can write $found" >>"$scratch/problems"
            # A folder on the way may be another's to write only where it
            # keeps what others put there (sticky, as /tmp).
            dir=$tree
            while [[ $dir != / ]]; do
                dir=$(dirname "$dir")
                if "${as_other[@]}" test -w "$dir" && [[ ! -k $dir || $(stat -c %u "$dir") == "$uid" ]]; then
                    echo "uid $uid can replace what $dir holds, on the way to the build tree" >>"$scratch/problems"
                fi
            done
        done
    }
    end_by_signal bash "$clone/scripts/dist.sh" --unreleased
    [[ ! -s $scratch/problems ]] || fail "$(sort -u "$scratch/problems")"
    ;;
tmpdir_modes)
    ((EUID == 0)) || exit 77
    # An archive that holds nothing: the release root stops at it, just
    # after it has looked at TMPDIR.
    tar -czf "$scratch/circulo-9.9.9.tar.gz" -T /dev/null
    # FOLDER MODE OWNER: whether the release root takes a TMPDIR there.
    while read -r name mode owner verdict; do
        folder="$scratch/$name/tmp"
        mkdir -p "$folder"
        chmod "$mode" "$scratch/$name"
        chown "$owner" "$scratch/$name"
        told=$(TMPDIR=$folder python3 -B "$clone/release" root "$scratch/circulo-9.9.9.tar.gz" "$scratch/$name/out" 2>&1) &&
            fail "the release root passed with an empty archive: $told"
        case $verdict in
        taken) [[ $told == *"holds no packaging/release.toml"* ]] || fail "a TMPDIR under a folder of mode $mode, owner $owner, was refused: $told" ;;
        refused) [[ $told == *"$scratch/$name, on the way to the release root"* ]] || fail "a TMPDIR under a folder of mode $mode, owner $owner, was taken: $told" ;;
        esac
    done <<'CASES'
ours 0755 0 taken
sticky 1777 0 taken
open 0777 0 refused
group 0775 0 refused
others 0755 2345 refused
others_sticky 1777 2345 refused
CASES
    ;;
*)
    echo "release_run_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
