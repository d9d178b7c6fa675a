#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks that a folder holds one release whole, and nothing else: exactly
# the files of its version (that of its one .buildinfo), as the targets
# table names them, each a regular file, with no hidden file, link or folder
# beside them; and a SHA256SUMS that names each other file once, each
# matching. A download is data: nothing of it is used before it passes.
#
# Usage: scripts/check-sums.sh [--published] [--table FILE] [--as NAME] DIR
#   --published also holds every file to mode 0644, as it is published (a
#   download has the modes its user's umask gave it). --table gives the
#   targets table of the release's own source, packaging/targets by default.
#   --as names DIR in messages by the download that it is a copy of.
# Prints the release's version.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

usage="usage: scripts/check-sums.sh [--published] [--table FILE] [--as NAME] DIR"
published=false
named=""
while [[ ${1:-} == --* ]]; do
    case $1 in
    --published) published=true ;;
    --table)
        (($# >= 2)) || fail "$usage"
        targets_table=$2
        shift
        ;;
    --as)
        (($# >= 2)) || fail "$usage"
        named=$2
        shift
        ;;
    *) fail "$usage" ;;
    esac
    shift
done
(($# == 1)) || fail "$usage"
release=$1
[[ -d $release ]] || fail "$release: no such folder"
named=${named:-$release}

# Every entry, as "TYPE MODE NAME", whatever its name holds.
entries=$(find "$release" -mindepth 1 -maxdepth 1 -printf '%y %m %f\0' | tr '\0\n' '\n?' | LC_ALL=C sort -k3)
names=$(cut -d' ' -f3- <<<"$entries")
version=$(sed -n 's/^circulo-\([0-9]*\.[0-9]*\.[0-9]*\)\.buildinfo$/\1/p' <<<"$names")
is_release_version "$version" ||
    fail "$named holds no one release: there must be one circulo-VERSION.buildinfo"
diff <(release_file_names "$version") <(echo "$names") | shown >&2 ||
    fail "$named holds other files than release $version's (< the release's, > held)"
if grep -v '^f ' <<<"$entries" | shown >&2; then
    fail "$named holds other than regular files"
fi
if $published && grep -v '^f 644 ' <<<"$entries" | shown >&2; then
    fail "a file in $named is not mode 0644"
fi

# Each line as sha256sum writes it, for each file but SHA256SUMS itself.
grep -vxE '[0-9a-f]{64}  [A-Za-z0-9][A-Za-z0-9._+-]*' "$release/SHA256SUMS" | shown >&2 &&
    fail "$named/SHA256SUMS has lines that are no file's SHA-256"
diff <(grep -vx SHA256SUMS <<<"$names") <(cut -c67- "$release/SHA256SUMS" | LC_ALL=C sort) | shown >&2 ||
    fail "$named/SHA256SUMS names other files than it holds (< held, > named)"
(cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) 2>&1 | shown >&2 ||
    fail "a file in $named does not match SHA256SUMS"
echo "$version"
