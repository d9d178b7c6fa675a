#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Writes circulo's source archive: every file that HEAD tracks, under one top
# folder circulo-VERSION/, each dated by the commit, in git's own order and
# with fixed modes. git archive also writes the commit's time into
# cmake/ReleaseInfo.cmake (export-subst in .gitattributes), so that the
# unpacked tree dates its release files without a repository.
#
# Usage: scripts/source-archive.sh VERSION FILE
set -euo pipefail

(($# == 2)) || {
    echo "usage: scripts/source-archive.sh VERSION FILE" >&2
    exit 1
}
version=$1
file=$(realpath -m "$2")
readonly version file
cd "$(dirname "$0")/.."
# git reads a checkout that another user owns only when told it is safe; the
# user's own settings for line ends, modes and attributes (which could give
# files filters) are not the archive's.
git -c "safe.directory=$(pwd -P)" -c tar.umask=022 -c core.autocrlf=false -c core.eol=lf \
    -c core.attributesFile=/dev/null archive --format=tar --prefix="circulo-$version/" HEAD |
    gzip --best --no-name >"$file"
