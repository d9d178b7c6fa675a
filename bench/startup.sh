#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Measures what a whole run of circulo costs, beside /bin/true and printf
# writing the same nine lines, and prints one Markdown table.
#
# Usage: bench/startup.sh [RELEASE_PROGRAM [PLAIN_PROGRAM]]
#   By default build-release/circulo and build/circulo, as the release
#   workflow and the README's quick start leave them.
#
# Instructions are counted by valgrind's callgrind, in an empty environment
# and in /, so they repeat exactly from run to run; they are the budget: the
# run fails when the release program takes more than /bin/true. Wall times come from
# hyperfine and vary with the machine's load, so they are shown, never judged.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
readonly root
release=${1:-$root/build-release/circulo}
plain=${2:-$root/build/circulo}
readonly runs=500 warmup=50

fail() {
    echo "startup.sh: $*" >&2
    exit 1
}

for tool in valgrind hyperfine; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
for program in "$release" "$plain"; do
    [[ -x $program ]] || fail "$program is not built"
done
# Counts are taken in / (even the working directory changes them), so the
# programs are named by absolute paths.
release=$(realpath "$release")
plain=$(realpath "$plain")
readonly release plain

scratch=$(mktemp -d)
readonly scratch
trap 'rm -rf "$scratch"' EXIT

names=("circulo (release)" "circulo (plain)" "true" "printf")
# Each command as a shell would read it: hyperfine splits it into words.
commands=(
    "$(printf %q "$release")"
    "$(printf %q "$plain")"
    /bin/true
    "/usr/bin/printf 'Raio:%s\\nX:%s\\nY:%s\\n' 10 0 0 10 1 1 10 100 1"
)

# printf stands for the least a program could do to write the same lines.
eval "${commands[3]}" >"$scratch/printf.out"
for program in "$release" "$plain"; do
    "$program" >"$scratch/circulo.out" || fail "$program failed"
    cmp -s "$scratch/printf.out" "$scratch/circulo.out" ||
        fail "$program does not write what printf writes"
done

# Every instruction the process runs in user space, the loader's included.
instructions_of() {
    local words
    eval "words=($1)"
    (cd / && env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "${words[@]}") \
        >/dev/null 2>"$scratch/callgrind.log" || fail "callgrind could not run $1"
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$scratch/callgrind.log"
}

instructions=()
for command in "${commands[@]}"; do
    instructions+=("$(instructions_of "$command")")
done

hyperfine_arguments=()
for i in "${!commands[@]}"; do
    hyperfine_arguments+=(--command-name "${names[i]}" "${commands[i]}")
done
hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
    --export-csv "$scratch/times.csv" "${hyperfine_arguments[@]}" >/dev/null

# The median, in seconds, of each command in turn.
mapfile -t medians < <(awk -F, 'NR > 1 { print $4 }' "$scratch/times.csv")
((${#medians[@]} == ${#commands[@]})) || fail "hyperfine gave no time for every command"

readonly true_row=2
echo "| command | instructions | × true | median wall time | × true |"
echo "| --- | ---: | ---: | ---: | ---: |"
for i in "${!commands[@]}"; do
    awk -v name="${names[i]}" -v count="${instructions[i]}" -v true_count="${instructions[true_row]}" \
        -v median="${medians[i]}" -v true_median="${medians[true_row]}" '
        function grouped(n,    text) {
            text = sprintf("%d", n)
            while (text ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9](,|$)/, ",&", text)
            return text
        }
        BEGIN {
            printf "| %s | %s | %.2f | %.0f µs | %.2f |\n", name, grouped(count),
                count / true_count, median * 1e6, median / true_median
        }'
done

if ((instructions[0] > instructions[true_row])); then
    fail "the release circulo takes ${instructions[0]} instructions, more than /bin/true's ${instructions[true_row]}"
fi
