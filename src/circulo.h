// SPDX-FileCopyrightText: 2026 the circulo authors
// SPDX-License-Identifier: MIT

#ifndef CIRCULO_CIRCULO_H
#define CIRCULO_CIRCULO_H

#include <iostream>

// A circle in the plane: its radius and the centre's coordinates. A plain
// record: every member is public, any value is accepted in any field, and a
// newly declared circulo holds nothing until its fields are assigned.
struct circulo {
    float raio;
    float x;
    float y;

    // A relative translation of the centre; the radius stays as it is.
    void move(float dx, float dy) {
        x += dx;
        y += dy;
    }

    // Each line is flushed as it is written, so a terminal, a file or a pipe
    // receives the state line by line. The stream's state is left for the
    // caller to judge.
    void mostra() const {
        std::cout << "Raio:" << raio << std::endl;
        std::cout << "X:" << x << std::endl;
        std::cout << "Y:" << y << std::endl;
    }
};

#endif
