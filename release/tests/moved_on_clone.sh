#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Makes CLONE, a clone of this checkout's HEAD that has moved on past
# release VERSION: HEAD is tagged vVERSION, and a commit after it moves the
# plan to a release root of Debian 13, with no armhf targets and another
# licence for glibc. A check that holds the release to its tag must read
# none of that; one that reads the checkout's plan finds another suite,
# other files and other notices. The clone's scripts/ and release/ are then
# this checkout's own, as they stand, so that the checks run are the ones
# being tested.
#
# Usage: moved_on_clone.sh VERSION CLONE
set -euo pipefail

readonly version=$1 clone=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
readonly top
fail() {
    echo "moved_on_clone.sh: $*" >&2
    exit 1
}

# Through a bundle, as git clones a checkout that another user owns only
# when told, in a way its own helpers do not hear, that it is safe; and it
# brings no tag of this checkout's.
git -C "$top" -c "safe.directory=$top" bundle create --quiet "$clone.bundle" HEAD
git -c advice.detachedHead=false clone --quiet "$clone.bundle" "$clone"
rm "$clone.bundle"
git -C "$clone" tag "v$version"
python3 - "$clone/packaging/release.toml" <<'MOVED'
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
text = re.sub(r'(?m)^suite = "bookworm"$', 'suite = "trixie"', text)
text = "".join(block for block in re.split(r"(?m)^(?=\[\[)", text)
               if not (block.startswith("[[target]]") and '\narch = "armhf"\n' in block))
text = text.replace('"LGPL-2.1-or-later AND BSD-3-Clause AND ISC AND SunPro"', '"LGPL-2.1-or-later"')
open(path, "w", encoding="utf-8").write(text)
MOVED
moved=$(python3 -B "$top/release" plan --tree "$clone" files "$version")
if [[ $(python3 -B "$top/release" plan --tree "$clone" suite) != trixie || $moved == *armhf* ]] ||
    ! grep -Fx 'licences = "LGPL-2.1-or-later"' "$clone/packaging/release.toml" >/dev/null; then
    fail "the plan was not moved on: $moved"
fi
git -C "$clone" -c user.name=test -c user.email=test@example.org commit --quiet -am "Debian 13, no armhf"
cp -R "$top/scripts/." "$clone/scripts/"
cp -R "$top/release/." "$clone/release/"
