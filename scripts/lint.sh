#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Every checker that reads the source rather than building it, in one run:
# cppcheck over the program, clang-format over every C++ file, shellcheck
# over every shell script, Python's own compiler over every Python file, as
# the Python of Debian 12 (3.11) reads it, and reuse over every file's
# licence. Stops at the first that fails. (clang-tidy checks as the tidy
# preset builds.)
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
for entry in cppcheck:cppcheck clang-format:clang-format shellcheck:shellcheck reuse:reuse git:git python3:python3; do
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
circulo_git ls-files -z '*.sh' .ci/run 'tests/piuparts/*' | xargs -0 shellcheck -x
# Compiled, not run and nothing written; a warning (an unknown escape in a
# string, say) counts as an error; and parsed once more as Python 3.11, the
# oldest that the release program runs on, reads it, which a newer Python
# would otherwise let pass.
circulo_git ls-files -z '*.py' | xargs -0 python3 -W error -c '
import ast, sys
for name in sys.argv[1:]:
    with open(name, "rb") as file:
        source = file.read()
    try:
        compile(source, name, "exec", dont_inherit=True)
        ast.parse(source, name, feature_version=(3, 11))
    except (SyntaxError, SyntaxWarning, ValueError) as error:
        sys.exit(f"lint.sh: {name}: {error}")
'
reuse lint >/dev/null || reuse lint
echo "lint.sh: cppcheck, clang-format, shellcheck, Python and reuse find nothing"
