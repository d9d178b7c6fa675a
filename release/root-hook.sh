#!/bin/sh
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# The one hook that mmdebstrap runs at each step of the release root that
# root.py asks of it, as mmdebstrap runs hooks: under sh, with the root's
# path. Each step is the release program's (in_root.py, which says what
# each does), beside this hook in the root's /out with the one settings
# file that root.py writes there.
#
# Usage: root-hook.sh pin|check|held|fetch ROOT
#        root-hook.sh build /     (in the root, sealed)
set -eu
exec python3 -B "${2%/}/out/in_root.py" "$1" "$2"
