#!/usr/bin/env bash
# Checks that the release rebuilds byte for byte: makes it again with
# scripts/dist.sh in a fresh clone of HEAD, under everything that could leak
# into it changed, and compares every file with those in dist/. On a
# difference, diffoscope shows where the files part.
#
# Usage: scripts/check-reproducible.sh
#   Run as root, after scripts/dist.sh: it builds as another user, whom it
#   creates if need be. The rebuild differs from the first build in its
#   folder, file system where it can, user, umask, time zone, locale and
#   clock; its checkout is owned by root, not by the user who builds it.
set -euo pipefail

cd "$(dirname "$0")/.."
readonly rebuilder=circulo-rebuild

fail() {
    echo "check-reproducible.sh: $*" >&2
    exit 1
}

((EUID == 0)) || fail "run as root: the rebuild is made by another user"
[[ -s dist/SHA256SUMS ]] || fail "there is no release in dist/: run scripts/dist.sh first"
[[ -z $(git status --porcelain --untracked-files=no) ]] ||
    echo "check-reproducible.sh: the checkout has uncommitted changes; the rebuild is of HEAD" >&2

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
trap 'rm -rf "$rebuild"' EXIT

id "$rebuilder" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$rebuilder"
git clone --quiet --no-hardlinks . "$rebuild/circulo"
chmod -R a+rwX "$rebuild"
echo "== rebuilding as $rebuilder in $rebuild/circulo ($(stat -f -c %T "$rebuild") here, $here first)"
runuser -u "$rebuilder" -- env -i --chdir="$rebuild/circulo" HOME="/home/$rebuilder" PATH="$PATH" \
    TZ=XST-14 LC_ALL=C.UTF-8 LANGUAGE=pt_BR bash -c 'umask 002 && exec bash scripts/dist.sh'

echo "== comparing dist/ with the rebuild's"
diff <(cd dist && ls -A) <(cd "$rebuild/circulo/dist" && ls -A) ||
    fail "the rebuild made other files"
differ=0
for file in dist/*; do
    name=${file#dist/}
    if cmp -s "$file" "$rebuild/circulo/dist/$name"; then
        echo "same: $name"
    else
        echo "DIFFERENT: $name" >&2
        diffoscope --text - "$file" "$rebuild/circulo/dist/$name" >&2 || true
        differ=1
    fi
done
((differ == 0)) || fail "the rebuild is not byte for byte the same"
