#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "circulo.h"

namespace {

// Reports a run whose output could not be written. Every line is flushed as
// it is written, and a stream that has failed attempts no further writes, so
// errno still holds the reason the system gave for the failed write.
int exit_status_of_output() {
    if (std::cout) {
        return EXIT_SUCCESS;
    }
    const int reason = errno;
    std::cerr << "circulo: write error";
    if (reason != 0) {
        std::cerr << ": " << std::strerror(reason);
    }
    std::cerr << '\n';
    return EXIT_FAILURE;
}

}  // namespace

int main() {
    circulo ac;
    ac.x = 0.0F;
    ac.y = 0.0F;
    ac.raio = 10.0F;
    ac.mostra();
    ac.move(1.0F, 1.0F);
    ac.mostra();
    ac.x = 100.0F;
    ac.mostra();
    return exit_status_of_output();
}
