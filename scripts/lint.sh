#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Every checker that reads the source rather than building it, in one run:
# cppcheck over the program, clang-format over every C++ file, shellcheck
# over every shell script, and reuse over every file's licence. Stops at
# the first that fails. (clang-tidy checks as the tidy preset builds.)
#
# Usage: scripts/lint.sh
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"
cd "$circulo_top"
require_commands cppcheck:cppcheck clang-format:clang-format shellcheck:shellcheck reuse:reuse git:git

# checkersReport is the line newer releases print of the checkers they ran,
# --quiet or not; unmatchedSuppression, older ones' note that they have no
# such line to suppress. Neither is a finding.
cppcheck --enable=all --inconclusive --std=c++17 --language=c++ --error-exitcode=1 \
    --suppress=missingIncludeSystem --suppress=checkersReport --suppress=unmatchedSuppression \
    --inline-suppr --quiet -I src src
circulo_git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
circulo_git ls-files -z '*.sh' .ci/run 'tests/piuparts/*' | xargs -0 shellcheck -x
reuse lint >/dev/null || reuse lint
echo "lint.sh: cppcheck, clang-format, shellcheck and reuse find nothing"
