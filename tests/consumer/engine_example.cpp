// Points 0 to 3 of three Owen-scrambled dimensions, seed 7, as `sobol points` writes them.
#include <charconv>
#include <cstdio>
#include <vector>

#include <sobol/engine/engine.hpp>

int main() {
    sobol::Engine engine({.dims = 3, .scramble = sobol::Scramble::kOwen, .seed = 7});
    std::vector<double> x(4 * 3);
    engine.random(4, x.data());  // row-major: point i at x[3 * i ...]
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            char text[32];
            *std::to_chars(text, text + sizeof text - 1, x[3 * i + k]).ptr = '\0';
            std::printf(k == 0 ? "%s" : ",%s", text);
        }
        std::printf("\n");
    }
    return 0;
}
