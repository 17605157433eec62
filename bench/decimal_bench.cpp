// Decimal statements in a module loop: NUM_ADD, NUM_MUL and NUM_DIV on 12-digit amounts
// with 2 decimals, as statements per second and against the same loop of a bare service
// call (GET_LENGTH), all measured in this run.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "dos/console.h"
#include "dos/program_exit.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"
#include "kernel/runtime.h"
#include "machine/machine.h"
#include "silent_console.h"

namespace {

using namespace korvante;

using bench::SilentConsole;

// Module data: three amounts and their descriptors.
constexpr uint16_t kData = kernel::cell::kModuleDataStart;
// Both offsets are in the module's data segment. A descriptor takes four bytes: a type byte, the
// address of the text as a word, and the length.
struct Amount {
    uint16_t descriptor;
    uint16_t text;
    std::string_view value;
};
// The descriptors lie 4 bytes apart and the texts 32 bytes apart. Each text is 14 characters long,
// so none runs into the next.
constexpr Amount kTotal{kData, kData + 0x40, " 1234567890.12"};
constexpr Amount kAmount{kData + 4, kData + 0x60, " 9876543210.07"};
constexpr Amount kWork{kData + 8, kData + 0x80, " 1234567890.12"};

constexpr uint16_t kOrigin = kernel::code::kModuleCodeStart;
constexpr uint16_t kInner = 10000;

// INT 64h, the opcode and a two-operand frame naming two variables.
std::vector<uint8_t> statement(uint8_t opcode, const Amount& first, const Amount& second) {
    // Words are stored low byte first, as the 8086 reads them.
    return {0xCD, 0x64, opcode, 0x00, uint8_t(first.descriptor), uint8_t(first.descriptor >> 8),
            uint8_t(second.descriptor), uint8_t(second.descriptor >> 8)};
}

// GET_LENGTH into R4: the cheapest statement there is.
std::vector<uint8_t> bare_call(const Amount& var) {
    return {0xCD, 0x64, kernel::GET_LENGTH, uint8_t(var.descriptor),
            uint8_t(var.descriptor >> 8), 0x04};
}

// outer x kInner runs of the body, then EXIT.
std::vector<uint8_t> loop_of(const std::vector<uint8_t>& body, uint16_t outer) {
    // The outer count sits in SI because the loop instruction uses CX for the inner one. The body
    // has to leave both registers as it found them.
    std::vector<uint8_t> code{0xBE, uint8_t(outer), uint8_t(outer >> 8)};  // mov si, outer
    const std::size_t outer_top = code.size();
    code.insert(code.end(), {0xB9, uint8_t(kInner), uint8_t(kInner >> 8)});  // mov cx, kInner
    const std::size_t inner_top = code.size();
    code.insert(code.end(), body.begin(), body.end());
    code.push_back(0xE2);  // loop inner
    // A short jump counts from the byte after its displacement, hence the + 1. With an 8-byte body
    // the inner loop starts at 6 and the next instruction at 16, giving -10, or F6h.
    code.push_back(uint8_t(int(inner_top) - int(code.size() + 1)));
    code.push_back(0x4E);  // dec si
    code.push_back(0x75);  // jnz outer
    // The same reckoning for the outer loop gives 3 - 19 = -16 for an 8-byte body. The
    // displacement is a signed byte reaching back 128 at most, so a body can have up to 120 bytes.
    code.push_back(uint8_t(int(outer_top) - int(code.size() + 1)));
    code.insert(code.end(), {0xCD, 0x64, kernel::EXIT});
    return code;
}

// Keeps one started application for all the loops. Each call of per_pass writes its code over the
// previous loop at the same origin.
class Bench {
public:
    Bench() : app_(options(), console_) { app_.start_up(); }

    // Seconds per pass of the body, the best of a few runs.
    double per_pass(const std::vector<uint8_t>& body, uint16_t outer) {
        const std::vector<uint8_t> code = loop_of(body, outer);
        app_.machine().memory.write_block(kernel::seg::kCode, kOrigin, code);
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            // Puts the operands back before the clock starts, so that nothing one run leaves in
            // them carries over into the next, and the writing isn't timed.
            reset();
            const auto start = std::chrono::steady_clock::now();
            const int status = app_.run_at(kOrigin);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (status != 0) {
                std::fprintf(stderr, "the loop ended with status %d\n", status);
                std::exit(1);
            }
            best = std::min(best, seconds);
        }
        // With 200 outer passes the body runs 2,000,000 times, so a best run of 0.1 s comes to 50
        // ns a pass. The loop instructions themselves are included.
        return best / (double(outer) * kInner);
    }

private:
    // Static because the constructor calls it in its initializer list, before app_ exists.
    static core::ApplicationOptions options() {
        core::ApplicationOptions o;
        o.dos.drives['C'] = std::filesystem::temp_directory_path();
        return o;
    }

    void reset() {
        kernel::Runtime& rt = app_.runtime();
        for (const Amount* a : {&kTotal, &kAmount, &kWork}) {
            rt.set_data8(a->descriptor, 0x42);  // numeric, 2 decimals
            rt.set_data16(uint16_t(a->descriptor + 1), a->text);
            rt.set_data8(uint16_t(a->descriptor + 3), uint8_t(a->value.size()));
            rt.memory.write_text(kernel::seg::kData, a->text, a->value);
        }
    }

    // Must stay declared ahead of app_: members are built in this order, and app_ is given the
    // console in its constructor.
    SilentConsole console_;
    core::Application app_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view arg = argc > 1 ? argv[1] : "200";
    // atol gives 0 for text that isn't a number, which the range check below turns into the usage
    // message with exit status 2.
    const long outer_arg = std::atol(std::string(arg).c_str());
    if (arg == "--help" || arg == "-h" || outer_arg < 1 || outer_arg > 65535) {
        std::fprintf(arg == "--help" || arg == "-h" ? stdout : stderr,
                     "usage: decimal-bench [ROUNDS]\n"
                     "Runs each loop ROUNDS x %u times (ROUNDS 1-65535, default 200) and\n"
                     "prints the time per statement, statements per second and the ratio to\n"
                     "the same loop of GET_LENGTH.\n",
                     unsigned(kInner));
        return arg == "--help" || arg == "-h" ? 0 : 2;
    }
    const auto outer = uint16_t(outer_arg);
    Bench bench;

    const double bare = bench.per_pass(bare_call(kTotal), outer);
    const double add = bench.per_pass(statement(kernel::NUM_ADD, kTotal, kAmount), outer);
    const double mul = bench.per_pass(statement(kernel::NUM_MUL, kTotal, kAmount), outer);
    // Each division is preceded by a move that loads kWork afresh, so that every pass divides the
    // same amount instead of the previous quotient.
    std::vector<uint8_t> move_div = statement(kernel::NUM_MOVE, kWork, kTotal);
    // The move has to be timed before the division is appended to the same vector below.
    const double move = bench.per_pass(move_div, outer);
    const std::vector<uint8_t> div = statement(kernel::NUM_DIV, kWork, kAmount);
    move_div.insert(move_div.end(), div.begin(), div.end());
    // The pair's time less the move's: 90 ns for both and 30 ns for the move leave 60 ns for the
    // division. The loop overhead, present in both, cancels out too.
    const double divide = bench.per_pass(move_div, outer) - move;

    std::printf("%u statements a loop, %u loops, best of 3; 12-digit amounts with 2 decimals\n",
                unsigned(kInner), unsigned(outer));
    const auto row = [&](const char* name, double seconds) {
        // Nanoseconds and millions a second come from the same figure: 50 ns is 20.00 M/s.
        std::printf("%-28s %8.1f ns  %7.2f M/s  %5.2f x GET_LENGTH\n", name, seconds * 1e9,
                    1e-6 / seconds, seconds / bare);
    };
    row("GET_LENGTH (bare call)", bare);
    row("NUM_ADD", add);
    row("NUM_MUL", mul);
    row("NUM_MOVE", move);
    row("NUM_DIV (less its NUM_MOVE)", divide);
    return 0;
}
