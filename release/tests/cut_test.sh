#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Shows that a version is cut in one step, and that what reads CHANGELOG.md
# reads its own state, not the checkout's: each case works in a clone of
# HEAD (with this tree's release program, scripts and tests), needs no
# release, and takes seconds.
#
# Usage: cut_test.sh CASE
#   dist_changelog  whether dist.sh, no trial, goes on to make the release,
#                   for each state of CHANGELOG.md that it may meet;
#   cut_version     scripts/cut-release.sh refuses, changing nothing, what is
#                   no newer version, and cuts one; a maintainer's key is
#                   added; then, in that clone, the build configures,
#                   docs.current passes, and so does dist_changelog.
set -euo pipefail

readonly case_name=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
readonly top
scratch=$(mktemp -d)
readonly scratch
trap 'rm -rf "$scratch"' EXIT
clone=$scratch/clone
readonly clone

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# Runs a command that must fail, saying REASON (an extended regular
# expression).
expect_refused() {
    local reason=$1
    shift
    if "$@" >"$scratch/out" 2>&1; then
        fail "$* passed: $(cat "$scratch/out")"
    fi
    grep -E -- "$reason" "$scratch/out" >/dev/null || fail "$* failed, but not for the reason /$reason/: $(cat "$scratch/out")"
}

git -C "$top" -c "safe.directory=$top" bundle create --quiet "$scratch/head.bundle" HEAD
git -c advice.detachedHead=false clone --quiet "$scratch/head.bundle" "$clone"
for folder in release scripts tests; do
    cp -R "$top/$folder/." "$clone/$folder/"
done
commit() {
    git -C "$clone" add --all
    git -C "$clone" -c user.name=test -c user.email=test@example.org commit --quiet --allow-empty -m "$1"
}
commit "This tree's release program, scripts and tests"

case $case_name in
dist_changelog)
    # A stand-in for the release root, which shows that the run went on to
    # make the release.
    printf 'import common\n\n\ndef make(*_, **__):\n    common.fail("the stand-in root was reached")\n' \
        >"$clone/release/root.py"
    # What CHANGELOG.md holds above its newest release, and whether the run
    # goes on: only changes under "Unreleased" stop it.
    while IFS='|' read -r above made; do
        printf '# Changelog\n\n%b## 1.0.0 - 2026-12-22\n\n- First release.\n' "$above" >"$clone/CHANGELOG.md"
        if [[ $made == yes ]]; then
            reason="^dist.sh: the stand-in root was reached$"
        else
            reason='^dist.sh: CHANGELOG.md has changes since [0-9.]+ under "Unreleased": cut a version first'
        fi
        expect_refused "$reason" env TMPDIR="$scratch" bash "$clone/scripts/dist.sh"
    done <<'STATES'
|yes
## Unreleased\n\n|yes
## Unreleased\n  \n\n|yes
## Unreleased\n- A change.\n\n|no
## Unreleasedish\n- A change.\n\n|yes
STATES
    # Without CHANGELOG.md whether any changes are unreleased cannot be
    # told, and the release would lack its notes: the run stops, naming it.
    rm "$clone/CHANGELOG.md"
    expect_refused '^dist.sh: CHANGELOG.md cannot be read: No such file or directory$' \
        env TMPDIR="$scratch" bash "$clone/scripts/dist.sh"
    ! grep 'making' "$scratch/out" >/dev/null || fail "dist.sh went on without CHANGELOG.md: $(cat "$scratch/out")"
    ;;
cut_version)
    cut=(bash "$clone/scripts/cut-release.sh")
    current=$(sed -n 's/^project(.*VERSION \([0-9.]*\).*$/\1/p; s/^ *VERSION \([0-9.]*\)$/\1/p' "$clone/CMakeLists.txt")
    [[ $current =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || fail "CMakeLists.txt declares no version this case reads"
    minor=${BASH_REMATCH[2]} patch=${BASH_REMATCH[3]}
    next=${BASH_REMATCH[1]}.$minor.$((patch + 1))
    # Where the checkout has no unreleased changes (a cut version's), it
    # gets one, for the cut to take.
    if ! grep -qx '## Unreleased' "$clone/CHANGELOG.md"; then
        sed -i '0,/^## /s//## Unreleased\n\n- A change.\n\n&/' "$clone/CHANGELOG.md"
        commit "A change"
    fi
    # Each refused, with nothing changed; versions only grow from 1.0.0, so
    # the second is older by its first number alone.
    while IFS='|' read -r version reason; do
        expect_refused "^cut-release.sh: $reason" "${cut[@]}" "$version"
        [[ -z $(git -C "$clone" status --porcelain) ]] || fail "refusing $version changed $(git -C "$clone" status --porcelain)"
    done <<STATES
$current|$current is not newer than $current, the version that CMakeLists.txt declares$
0.$minor.$((patch + 1))|0\..* is not newer than $current
$current.1|$current\.1 is no version MAJOR\.MINOR\.PATCH$
v$next|v$next is no version
STATES
    expect_refused "^usage: " "${cut[@]}"
    # Nothing under "Unreleased" is nothing to release.
    sed -i '/^## Unreleased$/,/^## [0-9]/{/^## /!d}' "$clone/CHANGELOG.md"
    cp "$clone/CHANGELOG.md" "$scratch/emptied"
    expect_refused '^cut-release.sh: CHANGELOG.md has no changes under "## Unreleased"' "${cut[@]}" "$next"
    cmp "$clone/CHANGELOG.md" "$scratch/emptied" || fail "a refused cut changed CHANGELOG.md"
    git -C "$clone" checkout --quiet CHANGELOG.md
    [[ -z $(git -C "$clone" status --porcelain) ]] || fail "a refused cut changed $(git -C "$clone" status --porcelain)"

    "${cut[@]}" "$next" >"$scratch/out" 2>&1 || fail "cutting $next failed: $(cat "$scratch/out")"
    grep -Fx "## $next - $(date -u +%F)" "$clone/CHANGELOG.md" >/dev/null || fail "CHANGELOG.md has no heading for $next"
    ! grep -x '## Unreleased' "$clone/CHANGELOG.md" >/dev/null || fail "CHANGELOG.md keeps its Unreleased heading"
    # What still names the version cut before is a figure of that release.
    ! git -C "$clone" grep -nE "(circulo[-_]|[^[:alnum:]._-]v|attestations/)$current([^.0-9]|$)" -- README.md ||
        fail "the README still names $current's files"
    commit "Cut $next"
    # A maintainer adds their key (a throwaway one here): no document may
    # then still say that none has been added.
    ssh-keygen -q -t ed25519 -N '' -C maintainer -f "$scratch/maintainer"
    printf 'maintainer@example.org namespaces="git,circulo-release" %s\n' "$(cut -d' ' -f1,2 "$scratch/maintainer.pub")" \
        >>"$clone/packaging/allowed_signers"
    commit "A maintainer's key"

    # In the clone, what reads CHANGELOG.md: the build, its check of the
    # documents, and dist.sh. No GoogleTest is fetched for the build.
    cmake -S "$clone" -B "$clone/build" -DCIRCULO_RELEASE=ON -DCIRCULO_GOOGLETEST_URL=file:///nonexistent >"$scratch/out" 2>&1 ||
        fail "the cut clone does not configure: $(cat "$scratch/out")"
    cmake --build "$clone/build" --target circulo >"$scratch/out" 2>&1 || fail "the cut clone does not build: $(cat "$scratch/out")"
    ctest --test-dir "$clone/build" --no-tests=error -R '^docs\.current$' --output-on-failure >"$scratch/out" 2>&1 ||
        fail "docs.current fails on the cut version: $(cat "$scratch/out")"
    bash "$clone/release/tests/cut_test.sh" dist_changelog || fail "dist_changelog fails on the cut version"
    ;;
*)
    echo "cut_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
