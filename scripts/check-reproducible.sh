#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks that the release rebuilds byte for byte: makes the source archive
# again from a fresh clone of HEAD, then the other files with scripts/dist.sh
# in the first source archive unpacked, with no git, under everything that
# could leak into them changed, and with the third-party sources fetched
# afresh; and compares every file with those in dist/. On a difference,
# diffoscope shows where the files part.
#
# Usage: scripts/check-reproducible.sh
#   Run as root, after scripts/dist.sh, in a checkout owned by anyone. The
#   rebuild differs from the first build in its folder, its file system where
#   another is at hand, the user (circulo-rebuild, made for the run and
#   removed after it unless it was there before), a home folder that does not
#   exist, umask, time zone, locale, the number of processors and the host
#   and domain names; its source tree is owned by root, not by the user who
#   builds it, and holds no repository.
set -euo pipefail

cd "$(dirname "$0")/.."
checkout=$(pwd -P)
readonly checkout rebuilder=circulo-rebuild

fail() {
    echo "check-reproducible.sh: $*" >&2
    exit 1
}

# All that is needed, looked for before anything changes.
((EUID == 0)) || fail "run as root: the rebuild is made by another user"
[[ -s dist/SHA256SUMS ]] || fail "there is no release in dist/: run scripts/dist.sh first"
source_archive=""
for file in dist/circulo-*.tar.gz; do
    if [[ ${file#dist/} =~ ^circulo-[0-9]+(\.[0-9]+)*\.tar\.gz$ ]]; then
        source_archive=${file#dist/}
    fi
done
[[ -n $source_archive ]] || fail "dist/ holds no source archive: run scripts/dist.sh in a git checkout"
readonly source_archive
missing=()
for entry in git:git diffoscope:diffoscope-minimal useradd:passwd userdel:passwd runuser:util-linux \
    unshare:util-linux taskset:util-linux pkill:procps; do
    command -v "${entry%:*}" >/dev/null || missing+=("${entry%:*} (Debian package ${entry##*:})")
done
if ((${#missing[@]} > 0)); then
    printf 'check-reproducible.sh: not found: %s\n' "${missing[@]}" >&2
    exit 1
fi
bash scripts/dist.sh --check-tools


# On another file system than this checkout's, where one is at hand: the
# order in which a folder lists its files differs between them.
here=$(stat -f -c %T .)
parent=/var/tmp
for candidate in /dev/shm /var/tmp /tmp; do
    if [[ -d $candidate && -w $candidate && $(stat -f -c %T "$candidate") != "$here" ]]; then
        parent=$candidate
        break
    fi
done

rebuild=$(mktemp -d -p "$parent" circulo-rebuild.XXXXXX)
readonly rebuild
made_rebuilder=false
cleanup() {
    if $made_rebuilder; then
        pkill -KILL -u "$rebuilder" || true
        userdel "$rebuilder" || echo "check-reproducible.sh: could not remove the user $rebuilder" >&2
    fi
    rm -rf "$rebuild"
}
trap cleanup EXIT

# git reads a checkout that another user owns only when told it is safe, and
# only a config file tells the process that a clone starts.
printf '[safe]\n\tdirectory = %s\n' "$checkout" "$checkout/.git" >"$rebuild/gitconfig"
export GIT_CONFIG_GLOBAL=$rebuild/gitconfig
changes=$(git status --porcelain --untracked-files=no)
[[ -z $changes ]] ||
    echo "check-reproducible.sh: the checkout has uncommitted changes; the rebuild is of HEAD" >&2

if ! id "$rebuilder" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$rebuilder"
    made_rebuilder=true
fi
git clone --quiet --no-hardlinks "$checkout" "$rebuild/clone"
version=${source_archive#circulo-}
version=${version%.tar.gz}
bash "$rebuild/clone/scripts/source-archive.sh" "$version" "$rebuild/$source_archive"
mkdir "$rebuild/source"
tar -xzf "dist/$source_archive" -C "$rebuild/source"
readonly tree=$rebuild/source/circulo-$version
chmod -R a+rwX "$rebuild"

# Half the processors, rounded up.
processors=$(nproc)
cpus=0-$(((processors + 1) / 2 - 1))
echo "== rebuilding as $rebuilder in $tree ($(stat -f -c %T "$rebuild") here, $here first)" \
    "on processors $cpus of $processors"
# shellcheck disable=SC2016 # each inner shell expands its own arguments
unshare --uts -- bash -c '
    echo circulo-rebuild-host >/proc/sys/kernel/hostname
    echo circulo-rebuild-domain >/proc/sys/kernel/domainname
    exec "$@"' bash \
    taskset --cpu-list "$cpus" \
    runuser -u "$rebuilder" -- env -i --chdir="$tree" HOME=/nonexistent PATH="$PATH" \
    TZ=XST-14 LC_ALL=C.UTF-8 LANGUAGE=pt_BR \
    bash -c 'umask 002 && exec bash scripts/dist.sh --source-archive "$1"' bash "$rebuild/$source_archive" 2>&1 |
    tee "$rebuild/dist.log"
# A source archive dates its files itself: nothing to warn of.
if grep -A4 'CMake Warning' "$rebuild/dist.log" >&2; then
    fail "the build from the source archive warned"
fi

echo "== comparing dist/ with the rebuild's"
# The rebuild releases the source archive made again from the clone.
diff <(cd dist && ls -A) <(cd "$tree/dist" && ls -A) ||
    fail "the rebuild made other files"
differ=0
for file in dist/*; do
    name=${file#dist/}
    if cmp -s "$file" "$tree/dist/$name"; then
        echo "same: $name"
    else
        echo "DIFFERENT: $name" >&2
        diffoscope --text - "$file" "$tree/dist/$name" >&2 || true
        differ=1
    fi
done
((differ == 0)) || fail "the rebuild is not byte for byte the same"
