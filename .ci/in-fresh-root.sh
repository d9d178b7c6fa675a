#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Runs CI in a fresh minimal root of another Debian release, as a newcomer's
# machine would meet the project: made by mmdebstrap from this machine's own
# Debian archive, with nothing added, then `bash .ci/run` in a clone of
# HEAD, which starts with the README's quick start. The release's trial
# made there must be byte for byte the one in this checkout's dist-trial/,
# which this machine's run made, each file mode 0644. mmdebstrap gives the root mount
# and process namespaces of its own (as root, no user namespace, so that
# what runs there runs as root), and removes it however the run ends.
# .ci/run is started there as the root of a mount namespace of its own,
# not through chroot, inside which the kernel lets no one make a user
# namespace, which the release root's build makes as root.
#
# Usage: .ci/in-fresh-root.sh CODENAME
#        .ci/in-fresh-root.sh --enter ROOT  (its hook: runs .ci/run in ROOT)
set -euo pipefail
if [[ ${1:-} == --enter ]]; then
    # shellcheck disable=SC2016 # the inner shell's own arguments
    exec unshare --mount --propagation private --fork sh -c '
        mount --rbind "$1" "$1" && cd "$1" && mkdir .old-root && pivot_root . .old-root &&
        umount --lazy /.old-root && rmdir /.old-root &&
        exec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root CI=true \
            CIRCULO_CI_IN_FRESH_ROOT=yes DEBIAN_FRONTEND=noninteractive bash -c "cd /root/circulo && bash .ci/run"' \
        sh "${2:?usage: .ci/in-fresh-root.sh --enter ROOT}"
fi

fail() {
    echo "in-fresh-root.sh: $*" >&2
    exit 1
}

# A word quoted for sh, and for the shell words that mmdebstrap splits its
# special hooks' arguments into.
sh_quote() {
    printf "'%s'" "${1//\'/\'\\\'\'}"
}

readonly codename=${1:?usage: .ci/in-fresh-root.sh CODENAME}
((EUID == 0)) || fail "run as root: what runs in the root must run as root"
top=$(cd "$(dirname "$0")/.." && pwd -P)
readonly top
cd "$top"
[[ -s dist-trial/SHA256SUMS ]] ||
    fail "there is no release's trial in dist-trial/ to compare with: run scripts/dist.sh --unreleased first"
for command in mmdebstrap git python3; do
    command -v "$command" >/dev/null || fail "not found: $command (Debian package $command)"
done
# The suite's sources lines in the Debian archives that apt reaches here,
# read whole first, so that a failure to find them stops the run.
sources_lines=$(CIRCULO_COMMAND=in-fresh-root.sh python3 -B release sources "$codename")
mapfile -t sources <<<"$sources_lines"
read -r _ mirror _ <<<"${sources[0]}"

made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
git -C "$top" -c "safe.directory=$top" clone --quiet --no-hardlinks "$top" "$made/circulo"

hooks=()
# A proxy that inspects TLS signs with an authority that this machine's
# administrator added; the root's ca-certificates takes it in when it is
# installed, so npm there trusts what it trusts here.
if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
    hooks+=(--customize-hook="copy-in /usr/local/share/ca-certificates /usr/local/share")
fi
# shellcheck disable=SC2016 # the root's path is the hooks' own $1
hooks+=(
    --customize-hook="copy-in $(sh_quote "$made/circulo") /root"
    --customize-hook='cp /etc/resolv.conf "$1/etc/resolv.conf"'
    --customize-hook="bash $(sh_quote "$top/.ci/in-fresh-root.sh") --enter \"\$1\""
    --customize-hook="copy-out /root/circulo/dist-trial $(sh_quote "$made")"
)
echo "== a fresh $codename root from $mirror, and in it .ci/run"
# minbase leaves out mount, which every Debian machine has (its priority
# is required), and which entering the root needs.
mmdebstrap --mode=unshare --variant=minbase --include=mount "${hooks[@]}" "$codename" /dev/null "${sources[@]}"

echo "== the $codename root's release's trial, byte for byte this machine's"
diff <(cd dist-trial && LC_ALL=C ls -A) <(cd "$made/dist-trial" && LC_ALL=C ls -A) ||
    fail "the $codename root made other release files (< here, > there)"
differ=0
for file in dist-trial/*; do
    there=$made/dist-trial/${file#dist-trial/}
    if ! cmp -s "$file" "$there"; then
        echo "DIFFERENT: ${file#dist-trial/}"
        if [[ $file == *.buildinfo ]]; then
            diff "$file" "$there" || true
        fi
        differ=1
    elif [[ $(stat -c %a "$there") != 644 ]]; then
        echo "NOT MODE 0644: ${file#dist-trial/}"
        differ=1
    else
        echo "same: ${file#dist-trial/}"
    fi
done
((differ == 0)) || fail "the $codename root made another release"
