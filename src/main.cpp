// SPDX-FileCopyrightText: 2026 the circulo authors
// SPDX-License-Identifier: MIT

#include "circulo.h"
#include "output_status.h"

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
