#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Writes circulo's source archive: every file that COMMIT (HEAD by default)
# holds, under one top folder circulo-VERSION/, each dated by the commit, in
# git's own order and with fixed modes. git archive also writes the commit's
# time into cmake/ReleaseInfo.cmake (export-subst in .gitattributes), so
# that the unpacked tree dates its release files without a repository.
#
# The archive is the commit's alone: it is written from an empty bare
# repository that borrows this one's objects, with no settings but its own,
# so that nothing of this checkout's attributes (.git/info/attributes),
# filters, line ends or umask, nor the user's or the system's, changes a
# byte of it, whoever owns the checkout.
#
# Usage: scripts/source-archive.sh VERSION FILE [COMMIT]
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"

(($# == 2 || $# == 3)) || fail "usage: scripts/source-archive.sh VERSION FILE [COMMIT]"
version=$1
file=$(realpath -m "$2")
readonly version file commit=${3:-HEAD}
require_commands git:git gzip:gzip

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_ATTR_NOSYSTEM=1
id=$(circulo_git rev-parse --verify --quiet "$commit^{commit}") || fail "$commit is no commit of this repository"
git -c init.defaultBranch=main init --quiet --bare --template= "$copy/repository.git"
mkdir -p "$copy/repository.git/objects/info"
circulo_git rev-parse --path-format=absolute --git-path objects >"$copy/repository.git/objects/info/alternates"
git -C "$copy/repository.git" -c tar.umask=022 archive --format=tar --prefix="circulo-$version/" "$id" |
    gzip --best --no-name >"$copy/archive.tar.gz"
mv "$copy/archive.tar.gz" "$file"
