#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks the release's bill of materials: valid CycloneDX, by CycloneDX's
# own validator (scripts/bom-validator/, which npm installs from the npm
# registry), and in what the schema cannot say (unique bom-refs, SPDX
# expressions, well-formed package URLs); and every SHA-256 it gives is
# that of the file, or of the member of a file, that it names.
#
# Usage: scripts/check/bom.sh FILE
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $name == "circulo-$version.cdx.json" ]] || fail "$name is no bill of materials"
require_commands node:nodejs npm:npm
make_scratch
cp -r "$circulo_top/scripts/bom-validator" "$scratch/validator"
(cd "$scratch/validator" && npm ci --no-audit --no-fund --loglevel=error) >&2 ||
    fail "npm could not install CycloneDX's validator"
node "$scratch/validator/validate.js" "$file"
python3 "$circulo_top/release/bom_hashes.py" "$file"
echo "$name: every file by its SHA-256, and every package in the third-party sources"
