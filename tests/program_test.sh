#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the circulo authors
# SPDX-License-Identifier: MIT
#
# Runs circulo as a process, the way its users meet it, and checks one
# behaviour of the run.
#
# Usage: program_test.sh CASE SYSTEM EXPECTED_OUTPUT [LAUNCHER...] PROGRAM
#   SYSTEM is the system the program is built for, as CMake names it (Linux,
#   Windows). A launcher, such as valgrind or the target's emulator, may come
#   before the program.
set -euo pipefail

readonly case_name=$1 system=$2 expected_source=$3
readonly program=("${@:4}")
# Seconds a run may take before it counts as hanging; valgrind is slow.
readonly time_limit=30
scratch=$(mktemp -d)
readonly scratch
trap 'rm -rf "$scratch"' EXIT

# Windows ends every line of text with a carriage return and a line feed, on
# standard error as on standard output.
readonly expected_output=$scratch/expected
if [[ $system == Windows ]]; then
    readonly line_end=$'\r\n' escaped_line_end='\r\n'
    sed 's/$/\r/' "$expected_source" >"$expected_output"
else
    readonly line_end=$'\n' escaped_line_end='\n'
    cp "$expected_source" "$expected_output"
fi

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

# One line that names the failed write, whatever reason the system gives.
expect_write_error() {
    local error reason
    error=$(cat "$scratch/err" && printf .)
    error=${error%.}
    reason=${error#"circulo: write error: "}
    reason=${reason%"$line_end"}
    if [[ $error != "circulo: write error: $reason$line_end" || -z $reason || $reason == *$'\n'* ]]; then
        fail "standard error was '$error', wanted one write error"
    fi
}

expect_normal_run() {
    expect_status 0
    cmp -s "$expected_output" "$scratch/out" ||
        fail "standard output differs from $expected_source:"$'\n'"$(diff "$expected_output" "$scratch/out")"
    expect_stderr ""
}

# What strace shows of each write of one line to file descriptor $1.
write_of_each_line() {
    local line length
    while IFS= read -r line; do
        length=$((${#line} + ${#line_end}))
        printf 'write(%d, "%s%s", %d) = %d\n' "$1" "$line" "$escaped_line_end" "$length" "$length"
    done <"$expected_source"
}

# The cases that watch the program's system calls: where strace is missing,
# they are skipped (status 77), saying why.
needs_strace() {
    command -v strace >/dev/null && return
    echo "program_test.sh: SKIPPED ($case_name): strace, which watches the program's system calls, is not" \
        "installed (Debian package strace)" >&2
    exit 77
}

case $case_name in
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
    ;;
every_line_flushed)
    needs_strace
    # Unflushed lines would reach the file in one write at exit. An emulator
    # may start other processes, hence -f.
    strace -f -qq -e trace=write -e signal=none -o "$scratch/trace" \
        "${program[@]}" >"$scratch/out"
    sed -E 's/^[0-9]+ +//; s/\) +=/) =/' "$scratch/trace" >"$scratch/all_writes"
    # Under wine the program's standard output is another of wine's file
    # descriptors than 1: the one that the first line goes to.
    output_descriptor=1
    if [[ $system == Windows ]]; then
        output_descriptor=$(sed -nE '/^write\([0-9]+, "Raio:/ { s/^write\(([0-9]+),.*/\1/p; q }' \
            "$scratch/all_writes")
        [[ -n $output_descriptor ]] || fail "no write of the first line:"$'\n'"$(cat "$scratch/all_writes")"
    fi
    grep "^write($output_descriptor," "$scratch/all_writes" >"$scratch/writes" || true
    write_of_each_line "$output_descriptor" | cmp -s - "$scratch/writes" ||
        fail "writes to standard output were:"$'\n'"$(cat "$scratch/writes")"
    ;;
full_output_reported)
    status=0
    timeout "$time_limit" "${program[@]}" >/dev/full 2>"$scratch/err" || status=$?
    expect_status 1
    expect_stderr "circulo: write error: No space left on device$line_end"
    ;;
error_line_written_once)
    needs_strace
    # In pieces, the line could interleave with another writer's.
    strace -f -qq -s 256 -e trace=write -e signal=none -o "$scratch/trace" \
        "${program[@]}" >/dev/full 2>"$scratch/err" || true
    sed -nE 's/^([0-9]+ +)?write\([0-9]+, ("circulo: .*)$/\2/p' "$scratch/trace" |
        sed -E 's/\) +=/) =/' >"$scratch/writes"
    error="circulo: write error: No space left on device"
    length=$((${#error} + ${#line_end}))
    printf '"%s%s", %d) = %d\n' "$error" "$escaped_line_end" "$length" "$length" |
        cmp -s - "$scratch/writes" || fail "the error line went out in these writes:"$'\n'"$(cat "$scratch/writes")"
    ;;
close_failure_reported)
    needs_strace
    # Some file systems report a lost write only when the file is closed;
    # strace makes the close of standard output's file fail as they would.
    status=0
    # shellcheck disable=SC2094 # strace only names the file that the output goes to.
    timeout "$time_limit" strace -f -qq -o /dev/null -P "$scratch/out" -e trace=close \
        -e inject=close:error=EIO "${program[@]}" >"$scratch/out" 2>"$scratch/err" || status=$?
    expect_status 1
    expect_stderr "circulo: write error: Input/output error$line_end"
    ;;
closed_output_reported)
    status=0
    timeout "$time_limit" "${program[@]}" >&- 2>"$scratch/err" || status=$?
    expect_status 1
    expect_stderr "circulo: write error: Bad file descriptor$line_end"
    ;;
reader_leaving_early)
    # Whether the program is still writing when the reader leaves is a race:
    # either it had finished, or its next write failed. On Linux a broken
    # pipe ends it, as it ends any program that leaves SIGPIPE alone, and
    # nothing is said of it. Windows has no SIGPIPE: there the write fails
    # like any other, and the program says so and exits with status 1.
    set +o pipefail
    timeout "$time_limit" env --default-signal=PIPE "${program[@]}" 2>"$scratch/err" |
        head -n 1 >"$scratch/out"
    status=${PIPESTATUS[0]}
    set -o pipefail
    if [[ $system == Windows ]] && ((status == 1)); then
        expect_write_error
    else
        ((status == 141)) || expect_status 0
        expect_stderr ""
    fi
    head -n 1 "$expected_output" | cmp -s - "$scratch/out" ||
        fail "the reader got '$(cat "$scratch/out")'"
    ;;
reader_gone | reader_gone_signal_ignored)
    # A pipe whose only reader has left before the run: every write fails.
    # On Linux the first ends the program, as a broken pipe ends any program
    # that leaves SIGPIPE alone. Started with SIGPIPE ignored, as some
    # service managers start programs, or on Windows, which has no SIGPIPE,
    # the program goes through its run and reports the failed writes like
    # any other.
    mkfifo "$scratch/pipe"
    exec 3<>"$scratch/pipe"
    exec 4>"$scratch/pipe"
    exec 3<&-
    disposition=--default-signal=PIPE
    if [[ $case_name == reader_gone_signal_ignored ]]; then
        disposition=--ignore-signal=PIPE
    fi
    status=0
    timeout "$time_limit" env "$disposition" "${program[@]}" >&4 2>"$scratch/err" ||
        status=$?
    if [[ $system == Windows ]]; then
        expect_status 1
        expect_write_error
    elif [[ $case_name == reader_gone_signal_ignored ]]; then
        expect_status 1
        expect_stderr "circulo: write error: Broken pipe$line_end"
    else
        expect_status 141
        expect_stderr ""
    fi
    ;;
*)
    fail "no such case"
    ;;
esac
