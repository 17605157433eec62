// cpu-bench [FILE] [--max N]: runs a flat 8086 binary loaded at 110F:3000 (DS = ES = 0130h,
// SS:SP = 0110:0200) until its first INT 64h, and prints the instructions executed and
// the wall time. Without FILE it runs the built-in benchmark program.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "workload.h"

// Exits with 0 when the program reached its end, 1 when the image could not be read or loaded or
// the run stopped early, and 2 for a bad command line.
int main(int argc, char** argv) {
    std::string file;
    uint64_t max_instructions = 10'000'000'000ull;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A --max without a value fails this test and, because of its dash, the file test as well,
        // so it ends in the usage message.
        if (arg == "--max" && i + 1 < argc) {
            char* end = nullptr;
            max_instructions = std::strtoull(argv[++i], &end, 10);
            // Trailing characters, as in "10x", leave *end nonzero. An empty value parses as 0 and
            // is caught by the zero check.
            if (!end || *end || max_instructions == 0) {
                std::fprintf(stderr, "cpu-bench: bad --max value\n");
                return 2;
            }
        } else if (file.empty() && !arg.starts_with("-")) {
            file = arg;
        } else {
            std::fprintf(stderr, "usage: cpu-bench [FILE] [--max N]\n");
            return 2;
        }
    }

    std::vector<uint8_t> image;
    if (file.empty()) {
        image = korvante::bench::workload_program(20000);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cpu-bench: cannot read %s\n", file.c_str());
            return 1;
        }
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    korvante::bench::FlatProgram program;
    std::string problem;
    if (!program.load(image, problem)) {
        std::fprintf(stderr, "cpu-bench: %s\n", problem.c_str());
        return 1;
    }
    korvante::bench::FlatRun run = program.run(max_instructions);
    // A run too short to measure has zero seconds; the rate is then printed as 0.0 instead of
    // dividing by zero.
    std::printf("%llu instructions in %.6f s (%.1f million/s)\n",
                static_cast<unsigned long long>(run.instructions), run.seconds,
                run.seconds > 0 ? double(run.instructions) / run.seconds / 1e6 : 0.0);
    // The figures above are printed for an incomplete run too, but the exit status still marks it
    // as failed.
    if (!run.reached_end) {
        std::printf("stopped: %s\n", run.problem.c_str());
        return 1;
    }
    return 0;
}
