#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Checks a release before it is published: that SHA256SUMS names exactly
# the other files and that each matches, then each file as its users will
# meet it: what it holds, that its program is built for its machine and runs
# alone, that its third-party notices and the bill of materials agree and
# name packages of the .buildinfo at its versions, that the .buildinfo names
# every other file, that the third-party sources are those the notices
# offer, that the bill of materials is valid CycloneDX, and that the Debian
# package passes lintian and installs, runs and purges cleanly (piuparts).
#
# Usage: scripts/check-release.sh [--sums-only] [--any-modes] [FOLDER]
#   FOLDER is dist/ by default. All but --sums-only needs root (piuparts
#   works in a chroot) and the npm registry (for CycloneDX's validator).
#   Every file must be mode 0644, as it is published, unless --any-modes is
#   given: a download has the modes its user's umask gave it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
readonly root
# The tools' output is read in the C locale, which none of them translates.
export LC_ALL=C
unset LANGUAGE

fail() {
    echo "check-release.sh: $*" >&2
    exit 1
}

usage="usage: scripts/check-release.sh [--sums-only] [--any-modes] [FOLDER]"
sums_only=false
any_modes=false
while [[ ${1:-} == --* ]]; do
    case $1 in
        --sums-only) sums_only=true ;;
        --any-modes) any_modes=true ;;
        *) fail "$usage" ;;
    esac
    shift
done
(($# <= 1)) || fail "$usage"
release=$(realpath "${1:-dist}")
readonly release
[[ -f $release/SHA256SUMS ]] || fail "$release holds no SHA256SUMS: make the release with scripts/dist.sh"

# Whoever checks one download against SHA256SUMS finds its line there.
(
    cd "$release"
    export LC_ALL=C
    files=(*)
    diff <(printf '%s\n' "${files[@]}" | grep -vx SHA256SUMS) <(sed -E 's/^[0-9a-f]{64} [ *]//' SHA256SUMS) ||
        fail "SHA256SUMS names other files than $release holds (< held, > named)"
    sha256sum --check --strict --quiet SHA256SUMS || fail "a file in $release does not match SHA256SUMS"
)
if ! $any_modes && find "$release" -mindepth 1 -maxdepth 1 ! -perm 0644 -printf '%M %f\n' | grep . >&2; then
    fail "a file in $release is not mode 0644"
fi
echo "== SHA256SUMS names every file, and each matches"
if $sums_only; then
    exit 0
fi

((EUID == 0)) || fail "run as root: piuparts installs the package in a chroot"
readonly tools=(
    readelf:binutils man:man-db mandoc:mandoc qemu-aarch64:qemu-user qemu-arm:qemu-user unzip:unzip
    x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 wine:wine lintian:lintian
    piuparts:piuparts debootstrap:debootstrap mmdebstrap:mmdebstrap hardening-check:devscripts g++:g++
    jq:jq node:nodejs npm:npm apt-cache:apt dpkg-deb:dpkg
)
missing=()
for entry in "${tools[@]}"; do
    command -v "${entry%%:*}" >/dev/null || missing+=("${entry%%:*} (Debian package ${entry#*:})")
done
if ((${#missing[@]} > 0)); then
    printf 'check-release.sh: not found: %s\n' "${missing[@]}" >&2
    exit 1
fi

scratch=$(mktemp -d)
readonly scratch wine_folder=$scratch/wine
wine_runner=$root/cmake/toolchains/wine.sh
cleanup() {
    if [[ -d $wine_folder ]]; then
        "$wine_runner" "$wine_folder" --stop || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# The one release file that matches a pattern.
release_file() {
    local found
    mapfile -t found < <(compgen -G "$release/$1")
    ((${#found[@]} == 1)) || fail "want one $1 in $release, found: ${found[*]}"
    echo "${found[0]}"
}

# Checks that a Linux archive holds exactly its members, each with its mode
# and root for its owner, in one top folder named for the archive: no other
# file or folder, no link, no device.
check_members() {
    local archive=$1 top
    top=$(basename "$archive" .tar.gz)
    diff <(tar -tvzf "$archive" | awk '{ name = $0; for (i = 0; i < 5; i++) sub(/^[^ ]+ +/, "", name); print $1, $2, name }') - <<MEMBERS ||
drwxr-xr-x 0/0 $top/
drwxr-xr-x 0/0 $top/bin/
-rwxr-xr-x 0/0 $top/bin/circulo
drwxr-xr-x 0/0 $top/share/
drwxr-xr-x 0/0 $top/share/doc/
drwxr-xr-x 0/0 $top/share/doc/circulo/
-rw-r--r-- 0/0 $top/share/doc/circulo/CHANGELOG.md
-rw-r--r-- 0/0 $top/share/doc/circulo/LICENSE
-rw-r--r-- 0/0 $top/share/doc/circulo/README.md
-rw-r--r-- 0/0 $top/share/doc/circulo/THIRD-PARTY-NOTICES.txt
drwxr-xr-x 0/0 $top/share/man/
drwxr-xr-x 0/0 $top/share/man/man1/
-rw-r--r-- 0/0 $top/share/man/man1/circulo.1
MEMBERS
    fail "$archive holds other members than its own (< held, > wanted)"
}

# Checks a Linux archive: its files, that its program is static, stripped
# and built for MACHINE, that it writes the nine lines with nothing around
# it (run by RUN_ALONE, given the program's path), and that its page is
# clean under mandoc's lint and renders.
check_linux_archive() {
    local archive=$1 machine=$2 run_alone=$3 unpacked top program page
    check_members "$archive"
    top=$(basename "$archive" .tar.gz)
    unpacked=$(mktemp -d -p "$scratch")
    tar -xzf "$archive" -C "$unpacked"
    top=$unpacked/$top
    program=$top/bin/circulo
    # grep reads all it is given (no -q), so the pipes never break under pipefail.
    readelf -h "$program" | grep -E "Machine: +$machine\$" >/dev/null ||
        fail "$archive's circulo is not built for $machine"
    # Static, whether a plain static program or a static PIE (which has a
    # dynamic section, for its own relocations): no loader, no library.
    if readelf -l "$program" | grep 'Requesting program interpreter' >/dev/null; then
        fail "$archive's circulo asks for a program interpreter"
    fi
    if readelf -d "$program" | grep '(NEEDED)' >/dev/null; then
        fail "$archive's circulo needs a shared library"
    fi
    if readelf -S "$program" | grep '\.symtab' >/dev/null; then
        fail "$archive's circulo is not stripped"
    fi
    "$run_alone" "$program" >"$unpacked/output" || fail "$archive's circulo failed alone"
    cmp "$root/tests/expected_output.txt" "$unpacked/output" ||
        fail "$archive's circulo wrote other output alone"
    page=$top/share/man/man1/circulo.1
    mandoc -T lint -W warning "$page" || fail "mandoc finds fault with $archive's page"
    man -l "$page" | grep '^NAME' >/dev/null || fail "man cannot render $archive's page"
    check_notices "$archive" "$top/share/doc/circulo/THIRD-PARTY-NOTICES.txt"
}

# In an empty root, with no loader and no library to lean on.
run_in_empty_root() {
    local empty
    empty=$(mktemp -d -p "$scratch")
    cp "$1" "$empty/"
    chroot "$empty" /circulo
}

# Under qemu alone, in an empty folder with an empty environment: as arm64,
# or as an ARMv7 processor.
run_under_qemu_alone() {
    local folder
    folder=$(mktemp -d -p "$scratch")
    cp "$2" "$folder/"
    # shellcheck disable=SC2086 # qemu's command and options are words
    (cd "$folder" && env -i $1 ./circulo)
}
run_as_arm64() { run_under_qemu_alone "$(command -v qemu-aarch64)" "$1"; }
run_as_armv7() { run_under_qemu_alone "$(command -v qemu-arm) -cpu cortex-a7" "$1"; }

bom=$(release_file 'circulo-*.cdx.json')
sources_file=$(release_file 'circulo-*-third-party-sources.tar')
# "name version" of each source whose licence asks that its source go with
# the programs.
offered_sources=$(sed -n 's/^\([^# ][^ ]*\) \{1,\}yes .*/\1/p' "$root/packaging/third-party-licenses")
buildinfo=$(release_file 'circulo-*.buildinfo')
# "package version" of each package of the release root, as the .buildinfo
# names it, and the architecture the root was of.
installed=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/{s/^ \([^ ]*\) (= \([^)]*\)),\{0,1\}$/\1 \2/p}' "$buildinfo")
built_on=$(sed -n 's/^Build-Architecture: //p' "$buildinfo")
readonly bom sources_file offered_sources buildinfo installed built_on
[[ -n $installed && -n $built_on ]] || fail "${buildinfo##*/} names no package or no architecture"

# The "name version" of the sources that the bill of materials says the
# program in a release file holds.
bom_sources() {
    jq -r --arg file "${1##*/}" \
        '.components[] | select(.name == $file) | .components[].components[]? | "\(.name) \(.version)"' \
        "$bom" | sort
}

# Checks a program's third-party notices: they name the same sources as the
# bill of materials; each package they name is in the .buildinfo at the
# version they give; and a source offered is offered in the words the LGPL
# asks for, and is in the sources file.
check_notices() {
    local file=$1 notices=$2 listed source version
    [[ -f $notices ]] || fail "$file has no third-party notices"
    listed=$(sed -n '/^====/q; /^[a-z0-9][a-z0-9.+-]* [0-9][^ ]*$/p' "$notices" | sort)
    [[ -n $listed ]] || fail "$file's notices name no source"
    diff <(echo "$listed") <(bom_sources "$file") ||
        fail "$file's notices and the bill of materials name other sources (< notices, > bill)"
    # Each package the link took code from was in the release root, at the
    # version named.
    sed -nE 's/^    ([a-z0-9][^ ]*) ([^ ]+) \(([a-z0-9]+)\): .*/\1 \2 \3/p' "$notices" |
        while read -r package version architecture; do
            if [[ $architecture != "$built_on" && $architecture != all ]]; then
                package=$package:$architecture
            fi
            grep -qxF "$package $version" <<<"$installed" ||
                fail "$file's notices name $package $version, which ${buildinfo##*/} does not"
        done
    while read -r source version; do
        if grep -qx "$source" <<<"$offered_sources"; then
            grep -q "^This program uses $source, linked into it statically" "$notices" ||
                fail "$file's notices do not offer $source's source"
            # apt names a file of a version with an epoch with its ":" as "%3a".
            tar -tf "$sources_file" | grep -F "/${source}-source_${version/:/%3a}_all.deb" >/dev/null ||
                fail "${sources_file##*/} lacks $source $version, which $file holds"
        fi
    done <<<"$listed"
}

echo "== the bill of materials: valid CycloneDX, naming every file by its SHA-256"
validator=$scratch/bom-validator
cp -r "$root/scripts/bom-validator" "$validator"
(cd "$validator" && npm ci --no-audit --no-fund --loglevel=error) || fail "npm could not install CycloneDX's validator"
node "$validator/validate.js" "$bom"
# The validator is as strict as it says: each of these doctored copies of the
# bill of materials must fail it.
while IFS='|' read -r fault filter; do
    jq "$filter" "$bom" >"$scratch/doctored.cdx.json"
    if node "$validator/validate.js" "$scratch/doctored.cdx.json" >/dev/null 2>&1; then
        fail "the bill of materials' validator passes one with $fault"
    fi
done <<'DOCTORED'
an invalid licence expression|(.. | objects | select(has("expression")) | .expression) |= "LGPL-2.1+ AND AND ("
a duplicate bom-ref|.components[1]["bom-ref"] = .components[0]["bom-ref"]
a malformed package URL|(.. | objects | select(has("purl")) | .purl) |= "not a purl at all"
a package URL's version encoded otherwise|(.. | objects | select(has("purl")) | .purl) |= sub("%2B"; "+")
a package URL of another version than its component's|(.. | objects | select(has("purl")) | .version) |= . + "1"
a "~" encoded in a package URL's version|(.. | objects | select(has("purl"))) |= (.version = "2:6.2.1~rc1+b2" | .purl = "pkg:deb/debian/x@2%3A6.2.1%7Erc1%2Bb2?arch=source")
DOCTORED
# ... and a version with an epoch, "~" and "+", written as it should be, passes.
jq '(.. | objects | select(has("purl"))) |= (.version = "2:6.2.1~rc1+b2" | .purl = "pkg:deb/debian/x@2%3A6.2.1~rc1%2Bb2?arch=source")' \
    "$bom" >"$scratch/doctored.cdx.json"
node "$validator/validate.js" "$scratch/doctored.cdx.json" >/dev/null ||
    fail "the bill of materials' validator refuses a version with an epoch, \"~\" and \"+\" written as it should be"
(
    cd "$release"
    for file in *; do
        [[ $file == SHA256SUMS || $file == "${bom##*/}" ]] && continue
        sum=$(sha256sum <"$file" | cut -d' ' -f1)
        jq -e --arg file "$file" --arg sum "$sum" \
            '[.components[] | select(.name == $file and .hashes == [{"alg": "SHA-256", "content": $sum}])] | length == 1' \
            "$bom" >/dev/null || fail "the bill of materials does not name $file with its SHA-256"
    done
)

echo "== the .buildinfo: every other file by its size and checksums"
(
    cd "$release"
    for file in *; do
        case $file in SHA256SUMS | "${bom##*/}" | "${buildinfo##*/}") continue ;; esac
        for algorithm in md5 sha1 sha256; do
            line=" $("${algorithm}sum" <"$file" | cut -d' ' -f1) $(stat -c %s "$file") $file"
            sed -n "/^Checksums-${algorithm^}:/,/^[^ ]/p" "$buildinfo" | grep -qxF -- "$line" ||
                fail "${buildinfo##*/} does not name $file with its size and ${algorithm^^}"
        done
    done
)

echo "== the third-party sources"
# Each is Debian's package of a source offered, as the package index has it,
# and the programs hold that version.
sources_unpacked=$(mktemp -d -p "$scratch")
tar -xf "$sources_file" -C "$sources_unpacked"
for deb in "$sources_unpacked"/*/*.deb; do
    package=$(dpkg-deb --field "$deb" Package)
    version=$(dpkg-deb --field "$deb" Version)
    grep -qx "${package%-source}" <<<"$offered_sources" ||
        fail "${sources_file##*/} holds $package, of no source offered"
    # apt checked it against the release root's package index as it fetched
    # it; this machine's index may not have that release.
    indexed=$(apt-cache show "$package=$version" 2>/dev/null | sed -n 's/^SHA256: //p' | head -n 1) || true
    if [[ -n $indexed ]]; then
        [[ $(sha256sum <"$deb" | cut -d' ' -f1) == "$indexed" ]] ||
            fail "${sources_file##*/}: $package $version is not the package Debian's index names"
    fi
    # The validator holds each package URL to its component's version.
    jq -e --arg name "${package%-source}" --arg version "$version" \
        '[.. | objects | select(.name == $name and .version == $version and (.purl // "" | startswith("pkg:deb/debian/")))] | length > 0' \
        "$bom" >/dev/null ||
        fail "${sources_file##*/} holds $package $version, which no program holds"
done

echo "== the source archive"
source_archive=""
for file in "$release"/circulo-*.tar.gz; do
    if [[ ${file##*/} =~ ^circulo-([0-9]+(\.[0-9]+)*)\.tar\.gz$ ]]; then
        source_archive=$file
        version=${BASH_REMATCH[1]}
    fi
done
[[ -n $source_archive ]] || fail "$release holds no source archive, circulo-VERSION.tar.gz"
tar -tzf "$source_archive" | sed 's|/.*||' | sort -u | diff - <(echo "circulo-$version") ||
    fail "$source_archive holds other than one folder, circulo-$version/"
# It dates the release files it builds by the commit it was made from.
tar -xzOf "$source_archive" "circulo-$version/cmake/ReleaseInfo.cmake" |
    grep -E '^set\(circulo_archived_commit_time "[0-9]+"\)$' >/dev/null ||
    fail "$source_archive does not record its commit's time"

echo "== the archives' check of their members"
# It is as strict as it says: each of these doctored archives must fail it.
archive=$(release_file 'circulo-*-x86_64-linux.tar.gz')
top=$(basename "$archive" .tar.gz)
for fault in "another top-level folder" "a symbolic link"; do
    doctored=$(mktemp -d -p "$scratch")
    tar -xzf "$archive" -C "$doctored"
    case $fault in
    "another top-level folder") mkdir "$doctored/zz-extra" && touch "$doctored/zz-extra/postinstall.sh" ;;
    "a symbolic link") ln -s /etc/shadow "$doctored/$top/bin/shadow" ;;
    esac
    packed=$(mktemp -d -p "$scratch")/$top.tar.gz
    (cd "$doctored" && tar -czf "$packed" --owner=0 --group=0 --sort=name -- *)
    if (check_members "$packed") >/dev/null 2>&1; then
        fail "the archives' check passes one with $fault"
    fi
done

echo "== the x86-64 Linux archive"
check_linux_archive "$(release_file 'circulo-*-x86_64-linux.tar.gz')" 'Advanced Micro Devices X86-64' \
    run_in_empty_root

echo "== the arm64 Linux archive"
check_linux_archive "$(release_file 'circulo-*-aarch64-linux.tar.gz')" AArch64 run_as_arm64

echo "== the 32-bit ARM Linux archive"
armv7_archive=$(release_file 'circulo-*-armv7-linux.tar.gz')
check_linux_archive "$armv7_archive" ARM run_as_armv7
# Debian armhf's ABI: ARMv7, hard float.
tar -xzOf "$armv7_archive" "$(basename "$armv7_archive" .tar.gz)/bin/circulo" >"$scratch/armv7-circulo"
readelf -A "$scratch/armv7-circulo" | grep -E 'Tag_CPU_arch: v7$' >/dev/null ||
    fail "$armv7_archive's circulo is not built for ARMv7"
readelf -h "$scratch/armv7-circulo" | grep 'hard-float ABI' >/dev/null ||
    fail "$armv7_archive's circulo is not built for the hard-float ABI"

echo "== the Windows zip"
zip_file=$(release_file 'circulo-*-x86_64-windows.zip')
# Exactly these files, each with its mode, in one top folder named for the zip.
top=$(basename "$zip_file" .zip)
zipinfo "$zip_file" | awk 'NR > 2 && $3 == "unx" { print $1, $NF }' |
    diff - <(printf -- "-rw-r--r-- $top/%s\n" CHANGELOG.md LICENSE README.md THIRD-PARTY-NOTICES.txt &&
        echo "-rwxr-xr-x $top/circulo.exe") ||
    fail "$zip_file holds other files than its own (< held, > wanted)"
[[ $(zipinfo -1 "$zip_file" | wc -l) == 5 ]] || fail "$zip_file holds other files than its own"
windows=$(mktemp -d -p "$scratch")
unzip -q -j "$zip_file" '*/circulo.exe' '*/THIRD-PARTY-NOTICES.txt' -d "$windows"
check_notices "$zip_file" "$windows/THIRD-PARTY-NOTICES.txt"
# Windows' own libraries only: MinGW's runtime is linked in.
x86_64-w64-mingw32-objdump -p "$windows/circulo.exe" | sed -n 's/^\tDLL Name: //p' | sort |
    diff - <(printf '%s\n' KERNEL32.dll msvcrt.dll) || fail "circulo.exe imports other libraries"
# Alone in its folder; Windows ends each line with \r\n.
(cd "$windows" && "$wine_runner" "$wine_folder" circulo.exe) >"$scratch/windows.out" 2>"$scratch/windows.err" ||
    fail "circulo.exe failed under wine: $(cat "$scratch/windows.err")"
sed 's/$/\r/' "$root/tests/expected_output.txt" | cmp - "$scratch/windows.out" ||
    fail "circulo.exe wrote other output under wine"
[[ ! -s $scratch/windows.err ]] || fail "circulo.exe wrote to standard error: $(cat "$scratch/windows.err")"

# Control-flow protection marks a program only where every object linked
# into it is marked, the C library's start files included, and neither
# Debian 12's nor 13's are (the linker's -z cet-report=warning names them):
# it is checked where a program built here with -fcf-protection comes out
# marked. Branch protection is arm64's, and newer hardening-check asks for
# it of every program. Both are checked on amd64 alone.
not_applying=()
echo 'int main() { return 0; }' | g++ -x c++ -fcf-protection -o "$scratch/cet-probe" -
if ! readelf -n "$scratch/cet-probe" | grep 'x86 feature: IBT, SHSTK' >/dev/null; then
    not_applying+=(--nocfprotection)
fi
# Its --help ends with status 1, so it is read whole before it is searched.
checks=$(hardening-check --help 2>&1 || true)
if grep -e --nobranchprotection <<<"$checks" >/dev/null; then
    not_applying+=(--nobranchprotection)
fi

# Each package: labelled with its own architecture, holding a program of that
# architecture that asks for that architecture's loader, clean under lintian
# and hardening-check. On armhf the program calls memcpy, which libstdc++'s
# string code asks of the compiler and clang leaves as a call, with nothing
# for _FORTIFY_SOURCE to protect: fortification is checked elsewhere.
while IFS='|' read -r architecture machine loader; do
    echo "== the Debian package for $architecture: its program, lintian, hardening-check"
    deb=$(release_file "circulo_*_$architecture.deb")
    [[ $(dpkg-deb --field "$deb" Architecture) == "$architecture" ]] ||
        fail "${deb##*/} is labelled $(dpkg-deb --field "$deb" Architecture)"
    unpacked=$(mktemp -d -p "$scratch")
    dpkg-deb --extract "$deb" "$unpacked"
    program=$unpacked/usr/bin/circulo
    readelf -h "$program" | grep -E "Machine: +$machine\$" >/dev/null ||
        fail "${deb##*/}'s circulo is not built for $machine"
    readelf -l "$program" | grep -F "[Requesting program interpreter: $loader]" >/dev/null ||
        fail "${deb##*/}'s circulo does not ask for $loader"
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb"
    applying=("${not_applying[@]}")
    case $architecture in
    arm64) applying=(--nocfprotection) ;;
    armhf) applying=(--nocfprotection --nofortify) ;;
    esac
    hardening-check "${applying[@]}" "$program" 2>/dev/null
done <<'PACKAGES'
amd64|Advanced Micro Devices X86-64|/lib64/ld-linux-x86-64.so.2
arm64|AArch64|/lib/ld-linux-aarch64.so.1
armhf|ARM|/lib/ld-linux-armhf.so.3
PACKAGES

# This machine's Debian archive and security archive, as apt reaches them.
archive_of() {
    # shellcheck disable=SC2016 # apt's own format, not the shell's
    apt-get indextargets --format '$(REPO_URI)' "Label: $1" | sed -n 1p
}
mirror=$(archive_of Debian)
security=$(archive_of Debian-Security)
[[ -n $mirror && -n $security ]] || fail "apt reaches no Debian archive or security archive here"

# The amd64 package is made in a Debian 12 root, so it installs on Debian 12
# and on every later release supported.
releases=$(grep -Ev '^(#|$)' "$root/packaging/debian/supported-releases")
deb=$(release_file 'circulo_*_amd64.deb')
while read -r version codename; do
    echo "== the Debian package: install, run and purge in a clean Debian $version ($codename) root (piuparts)"
    piuparts --distribution="$codename" --mirror="$mirror main" --scriptsdir="$root/tests/piuparts" "$deb" \
        >"$scratch/piuparts.log" 2>&1 || {
        tail -n 60 "$scratch/piuparts.log" >&2
        fail "piuparts failed on $codename"
    }
    grep -E 'INFO: (PASS|Running scripts)' "$scratch/piuparts.log"
done <<<"$releases"

# piuparts installs a package only of its own machine's architecture; the
# ARM packages are installed with apt in a clean Debian 12 root that has
# their architecture added, run there under qemu with the root's own loader
# and libraries, their page looked up, and purged, leaving no file behind.
cat >"$scratch/foreign-package.sh" <<'TEST'
set -eu
architecture=$1
shift
files() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
        -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune -o -print |
        sort
}
export DEBIAN_FRONTEND=noninteractive
# What it depends on first, so that only what the package itself brings is
# compared.
apt-get install -y -q --no-install-recommends $(dpkg-deb --field /tmp/circulo.deb Depends |
    sed "s/ *([^)]*)//g; s/ *, */ /g; s/\([^ ]*\)/\1:$architecture/g") >/dev/null
files >/tmp/before
apt-get install -y -q --no-install-recommends /tmp/circulo.deb >/dev/null
"$@" /usr/bin/circulo >/tmp/output
cmp /tmp/expected /tmp/output
test "$(man -w circulo)" = /usr/share/man/man1/circulo.1.gz
apt-get purge -y -q "circulo:$architecture" >/dev/null
files >/tmp/after
diff /tmp/before /tmp/after
TEST
while read -r architecture qemu; do
    echo "== the Debian package for $architecture: install, run under qemu, man page and purge in a clean" \
        "Debian 12 (bookworm) root"
    # shellcheck disable=SC2016 # the root's path is the hook's own $1
    mmdebstrap --mode=unshare --variant=apt --architectures="amd64,$architecture" --include=man-db,qemu-user \
        --customize-hook="upload $(release_file "circulo_*_$architecture.deb") /tmp/circulo.deb" \
        --customize-hook="upload $root/tests/expected_output.txt /tmp/expected" \
        --customize-hook="upload $scratch/foreign-package.sh /tmp/foreign-package.sh" \
        --customize-hook="chroot \"\$1\" sh /tmp/foreign-package.sh $architecture $qemu" \
        bookworm /dev/null "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
        "deb $security bookworm-security main" >"$scratch/mmdebstrap.log" 2>&1 || {
        tail -n 40 "$scratch/mmdebstrap.log" >&2
        fail "the $architecture package did not install, run and purge cleanly"
    }
    echo "installed, wrote the nine lines, showed its page, purged without a trace"
done <<'PACKAGES'
arm64 qemu-aarch64
armhf qemu-arm -cpu cortex-a7
PACKAGES

echo "== every file in $release is as it should be"
