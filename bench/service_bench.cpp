// The cost of a bare service call: a module loop of REG_ADD R1 += R2 through INT 64h,
// against the same loop with a plain 8086 ADD in its place, in one run of the whole
// run-time (CPU, the gate's stub and callback, the gate, the statement, the return path).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_walls.h"
#include "core/application.h"
#include "kernel/memory_image.h"
#include "kernel/runtime.h"
#include "values/register_table.h"
#include "silent_console.h"

namespace {

using namespace korvante;

using bench::SilentConsole;

constexpr uint16_t kCounter = 0x2000;  // the outer loop's count, a data word

// mov word [counter], rounds; outer: xor cx, cx; inner: BODY; loop inner;
// dec word [counter]; jnz outer; EXIT. Each round runs the body 65,536 times.
std::vector<uint8_t> loop_module(const std::vector<uint8_t>& body, uint16_t rounds) {
    std::vector<uint8_t> m{0xC7, 0x06, uint8_t(kCounter), uint8_t(kCounter >> 8),
                           uint8_t(rounds), uint8_t(rounds >> 8)};
    const std::size_t outer = m.size();
    m.insert(m.end(), {0x31, 0xC9});
    const std::size_t inner = m.size();
    m.insert(m.end(), body.begin(), body.end());
    m.push_back(0xE2);
    m.push_back(uint8_t(int(inner) - int(m.size() + 1)));
    m.insert(m.end(), {0xFF, 0x0E, uint8_t(kCounter), uint8_t(kCounter >> 8), 0x75});
    m.push_back(uint8_t(int(outer) - int(m.size() + 1)));
    m.insert(m.end(), {0xCD, 0x64, 0xEF, 0x3A});
    return m;
}

struct Timing {
    double seconds;
    uint16_t r1;
};

Timing run_loop(const std::filesystem::path& dir, const std::vector<uint8_t>& code) {
    core::ApplicationOptions options;
    options.dos.drives['C'] = dir;
    SilentConsole console;
    core::Application app(options, console);
    app.start_up();
    app.machine().memory.write_block(kernel::seg::kCode, kernel::code::kModuleCodeStart, code);
    values::set_register(app.runtime(), 1, 0);
    values::set_register(app.runtime(), 2, 3);
    const auto start = std::chrono::steady_clock::now();
    const int status = app.run_at(kernel::code::kModuleCodeStart);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "service-bench: the loop ended with status %d\n", status);
        std::exit(1);
    }
    return {seconds, values::register_value(app.runtime(), 1)};
}

}  // namespace

int main(int argc, char** argv) {
    const bool confined = korvante::bench::take_confined_flag(argc, argv);
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 400;
    if (rounds < 1 || rounds > 65535) {
        std::fprintf(stderr, "usage: service-bench [--confined] [ROUNDS]   (1-65535 rounds of 65,536 calls)\n");
        return 2;
    }
    char pattern[] = "/tmp/service-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("service-bench: cannot create a temporary directory");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    if (confined) {
        const korvante::confinement::PathRule paths[] = {
            {dir, korvante::confinement::PathAccess::ReadWrite}};
        korvante::bench::continue_confined(paths, [&dir] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }

    const double calls = double(rounds) * 65536.0;
    const uint16_t expected = uint16_t(uint64_t(rounds) * 65536 * 3);
    // INT 64h, REG_ADD, d = R1, s = R2; against add ax, bx.
    const Timing service = run_loop(dir, loop_module({0xCD, 0x64, 0x84, 0x12}, uint16_t(rounds)));
    const Timing plain = run_loop(dir, loop_module({0x01, 0xD8}, uint16_t(rounds)));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);  // a confined run leaves the folder to its parent
    if (service.r1 != expected) {
        std::fprintf(stderr, "service-bench: R1 is %u, not %u\n", service.r1, expected);
        return 1;
    }

    std::printf("%.0f REG_ADD service calls through INT 64h: %.3f s, %.1f million a second, "
                "%.1f ns each (with the loop)\n",
                calls, service.seconds, calls / service.seconds / 1e6,
                service.seconds / calls * 1e9);
    std::printf("%.0f plain ADD instructions, same loop: %.3f s, %.1f ns each (with the loop)\n",
                calls, plain.seconds, plain.seconds / calls * 1e9);
    std::printf("a service call costs %.1f loop turns of a plain ADD\n",
                service.seconds / plain.seconds);
    return 0;
}
