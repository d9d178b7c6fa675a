#!/usr/bin/env bash
# Runs circulo as a process, the way its users meet it, and checks one
# behaviour of the run.
#
# Usage: program_test.sh CASE EXPECTED_OUTPUT [LAUNCHER...] PROGRAM
#   A launcher, such as valgrind, may come before the program.
set -euo pipefail

readonly case_name=$1 expected_output=$2
readonly program=("${@:3}")
# Seconds a run may take before it counts as hanging; valgrind is slow.
readonly time_limit=30
scratch=$(mktemp -d)
readonly scratch
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# Runs a command line that starts the program, keeping its standard output,
# standard error and exit status; a run that does not end is stopped.
run() {
    status=0
    timeout "$time_limit" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
}

expect_status() {
    if ((status == 124)); then
        fail "the run was still going after $time_limit seconds"
    fi
    ((status == $1)) ||
        fail "exit status $status, wanted $1; standard error was:"$'\n'"$(cat "$scratch/err")"
}

expect_stderr() {
    printf '%s' "$1" | cmp -s - "$scratch/err" ||
        fail "standard error was '$(cat "$scratch/err")', wanted '$1'"
}

expect_normal_run() {
    expect_status 0
    cmp -s "$expected_output" "$scratch/out" ||
        fail "standard output differs from $expected_output:"$'\n'"$(diff "$expected_output" "$scratch/out")"
    expect_stderr ""
}

# What strace shows of each write of one line to standard output.
write_of_each_line() {
    local line
    while IFS= read -r line; do
        printf 'write(1, "%s\\n", %d) = %d\n' "$line" $((${#line} + 1)) $((${#line} + 1))
    done <"$expected_output"
}

case $case_name in
output)
    run "${program[@]}"
    expect_normal_run
    ;;
arguments_ignored)
    run "${program[@]}" --help
    expect_normal_run
    run "${program[@]}" --version
    expect_normal_run
    run "${program[@]}" -x '' 'two words' -- -
    expect_normal_run
    ;;
input_never_read)
    # Held open for writing here, a FIFO that never ends: a read would wait.
    mkfifo "$scratch/input"
    exec 3<>"$scratch/input"
    run "${program[@]}" <&3
    expect_normal_run
    ;;
environment_ignored)
    run env -i "${program[@]}"
    expect_normal_run
    run env LANG=pt_BR.UTF-8 LC_ALL=C.UTF-8 LC_NUMERIC=C.UTF-8 POSIXLY_CORRECT=1 "${program[@]}"
    expect_normal_run
    ;;
every_line_flushed)
    # Unflushed lines would reach the file in one write at exit.
    strace -qq -e trace=write -e signal=none -o "$scratch/trace" \
        "${program[@]}" >"$scratch/out"
    grep '^write(1,' "$scratch/trace" | sed -E 's/\) +=/) =/' >"$scratch/writes"
    write_of_each_line | cmp -s - "$scratch/writes" ||
        fail "writes to standard output were:"$'\n'"$(cat "$scratch/writes")"
    ;;
full_output_reported)
    status=0
    timeout "$time_limit" "${program[@]}" >/dev/full 2>"$scratch/err" || status=$?
    expect_status 1
    expect_stderr $'circulo: write error: No space left on device\n'
    ;;
closed_output_reported)
    status=0
    timeout "$time_limit" "${program[@]}" >&- 2>"$scratch/err" || status=$?
    expect_status 1
    expect_stderr $'circulo: write error: Bad file descriptor\n'
    ;;
reader_leaving_early)
    # Whether the program is still writing when the reader leaves is a race:
    # either it had finished, or a broken pipe ended it as it ends any
    # program that leaves SIGPIPE alone. Either way nothing is said of it.
    set +o pipefail
    timeout "$time_limit" env --default-signal=PIPE "${program[@]}" 2>"$scratch/err" |
        head -n 1 >"$scratch/out"
    status=${PIPESTATUS[0]}
    set -o pipefail
    ((status == 141)) || expect_status 0
    head -n 1 "$expected_output" | cmp -s - "$scratch/out" ||
        fail "the reader got '$(cat "$scratch/out")'"
    expect_stderr ""
    ;;
*)
    fail "no such case"
    ;;
esac
