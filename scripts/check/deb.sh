#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks a Debian package of the release: its control file has exactly the
# fields that the build writes, and no maintainer script beside it; it is
# labelled with its target's architecture and the release's version; it
# holds exactly the files that the README's "Debian package" lists; its
# program is built for its
# target's machine and asks for its loader; it depends on exactly what
# dpkg-shlibdeps works out for that program, from that architecture's
# libraries (multiarch installs them here); and it is clean under lintian
# and under hardening-check, but for the checks that packaging/targets
# excepts for it, with their reasons.
#
# Usage: scripts/check/deb.sh FILE
set -euo pipefail
# shellcheck source=scripts/check/lib.sh
. "$(dirname "$0")/lib.sh"

take_release_file "${1:-}"
[[ $kind == deb ]] || fail "$name is no Debian package of packaging/targets"
require_commands dpkg-deb:dpkg tar:tar dpkg-shlibdeps:dpkg-dev readelf:binutils lintian:lintian hardening-check:devscripts
make_scratch

# dpkg runs a package's maintainer scripts as root, and its fields such as
# Replaces let it take over other packages' files.
dpkg-deb --ctrl-tarfile "$file" >"$scratch/control.tar"
python3 "$circulo_top/release/members.py" "$scratch/control.tar" . control md5sums
fields=$(dpkg-deb --field "$file" | sed -n 's/^\([^ :][^:]*\):.*/\1/p' | paste -sd' ')
wanted="Package Version Architecture Maintainer Installed-Size Depends Section Priority Description"
[[ $fields == "$wanted" ]] || fail "$name's control file has the fields '$fields', not '$wanted'"
for field in Package:circulo "Architecture:$arch" "Version:$version"; do
    held=$(dpkg-deb --field "$file" "${field%%:*}")
    [[ $held == "${field#*:}" ]] || fail "$name's ${field%%:*} is $held, not ${field#*:}"
done
mapfile -t files < <(readme_files "Debian package")
python3 "$circulo_top/release/members.py" "$file" . "${files[@]}"
dpkg-deb --extract "$file" "$scratch/root"
program=$scratch/root/usr/bin/circulo
readelf -h "$program" | grep -E "Machine: +(.* )?$machine\$" >/dev/null || fail "$name's circulo is not built for $machine"
readelf -l "$program" | grep -F "[Requesting program interpreter: $loader]" >/dev/null ||
    fail "$name's circulo does not ask for $loader"

# dpkg-shlibdeps reads the package's name from debian/control.
mkdir "$scratch/debian"
printf 'Source: circulo\n\nPackage: circulo\nArchitecture: any\n' >"$scratch/debian/control"
worked_out=$(cd "$scratch" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "$program" 2>"$scratch/errors") ||
    fail "dpkg-shlibdeps cannot work out what $name's program needs (is libstdc++6:$arch installed?):" \
        "$(cat "$scratch/errors")"
[[ $(dpkg-deb --field "$file" Depends) == "${worked_out#shlibs:Depends=}" ]] ||
    fail "$name depends on '$(dpkg-deb --field "$file" Depends)', not on what its program needs, '${worked_out#shlibs:Depends=}'"

lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$file"

# Its --help ends with status 1, so it is read whole before it is searched.
offered=$(hardening-check --help 2>&1 || true)
excepted=()
while read -r excepted_preset check _; do
    if [[ $excepted_preset == "$preset" ]] && grep -e "--no$check" <<<"$offered" >/dev/null; then
        excepted+=("--no$check")
    fi
done < <(table_rows except)
hardening-check "${excepted[@]}" "$program" >"$scratch/hardening" 2>&1 || {
    cat "$scratch/hardening" >&2
    fail "$name's program fails hardening-check"
}
echo "$name: its fields, files, program and dependencies, clean under lintian and hardening-check" \
    "(but ${excepted[*]:-nothing})"
