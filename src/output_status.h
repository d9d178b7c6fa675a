// SPDX-FileCopyrightText: 2026 the circulo authors
// SPDX-License-Identifier: MIT

#ifndef CIRCULO_OUTPUT_STATUS_H
#define CIRCULO_OUTPUT_STATUS_H

// How the demonstration ends: a run whose output could not be written says
// so in one line on standard error and exits with status 1, rather than
// losing its lines in silence.

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

// Closes the file that standard output writes to, as the system's own call
// does: 0, or -1 with errno set. Windows' C runtime names POSIX's close
// _close.
inline int close_standard_output() {
#ifdef _WIN32
    return _close(_fileno(stdout));
#else
    return close(STDOUT_FILENO);
#endif
}

// One line, handed to the unbuffered standard error in one write, so that it
// cannot interleave with another writer's.
inline void report_write_error(int reason) {
    std::string line = "circulo: write error";
    if (reason != 0) {
        line += ": ";
        line += std::strerror(reason);
    }
    line += '\n';
    std::cerr << line;
}

// Reports a run whose output could not be written. Every line is flushed as
// it is written, and a stream that has failed attempts no further writes, so
// errno still holds the reason the system gave for the failed write. Some
// systems report a failed write only when the file is closed (NFS, for one),
// so standard output is closed here and the close checked too; with nothing
// left in the stream's buffer, nothing touches the descriptor after that.
inline int exit_status_of_output() {
    if (std::cout && close_standard_output() == 0) {
        return EXIT_SUCCESS;
    }
    report_write_error(errno);
    return EXIT_FAILURE;
}

#endif
