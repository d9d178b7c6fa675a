#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Every checker that reads the source rather than building it, in one run:
# cppcheck over the program, clang-format over every C++ file, shellcheck
# over every shell script, pyflakes over every Python file, and reuse over
# every file's licence. Stops at the first that fails. (clang-tidy checks
# as the tidy preset builds.)
#
# Usage: scripts/lint.sh
set -euo pipefail

fail() {
    echo "lint.sh: $*" >&2
    exit 1
}

cd "$(dirname "$0")/.."
top=$(pwd -P)
missing=()
for entry in cppcheck:cppcheck clang-format:clang-format shellcheck:shellcheck reuse:reuse git:git pyflakes3:pyflakes3; do
    command -v "${entry%%:*}" >/dev/null || missing+=("${entry%%:*} (Debian package ${entry#*:})")
done
((${#missing[@]} == 0)) || fail "not found: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"

# git reads this checkout only when told that it is safe where another user
# owns it.
circulo_git() {
    git -C "$top" -c "safe.directory=$top" "$@"
}

# checkersReport is the line newer releases print of the checkers they ran,
# --quiet or not; unmatchedSuppression, older ones' note that they have no
# such line to suppress. Neither is a finding.
cppcheck --enable=all --inconclusive --std=c++17 --language=c++ --error-exitcode=1 \
    --suppress=missingIncludeSystem --suppress=checkersReport --suppress=unmatchedSuppression \
    --inline-suppr --quiet -I src src
circulo_git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
circulo_git ls-files -z '*.sh' .ci/run 'release/piuparts/*' | xargs -0 shellcheck -x
# pyflakes runs under Debian's own Python, so that on Debian 12 whatever
# Python 3.11, the oldest that the release program runs on, cannot read
# fails too.
circulo_git ls-files -z '*.py' | xargs -0 pyflakes3
reuse lint >/dev/null || reuse lint
echo "lint.sh: cppcheck, clang-format, shellcheck, Python and reuse find nothing"
