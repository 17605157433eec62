// Polling an empty keyboard: the processor time of a module that does nothing but poll,
// and the speed of modules that poll while they work, each with the idle waits of
// dos/keyboard_idle.h and without them (the baseline), all measured in this run.
// With --wakes-only it is the baseline of bench/wait-idle --ledger instead: a process that
// does nothing but sleep in poll() until each next BIOS tick, as an
// idle session does, so that what a wake costs the system itself is measured beside it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <thread>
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
using Clock = std::chrono::steady_clock;

// No key ever comes. An idle wait sleeps as the terminal's wait for input would, and the
// run is ended (status 0) once its time is up.
class NoKeyConsole : public bench::SilentConsole {
public:
    void end_at(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

    std::optional<dos::Key> peek_key() override {
        if (deadline_ && Clock::now() >= *deadline_) throw dos::ProgramExit{0};
        return std::nullopt;
    }
    bool after_empty_poll(std::chrono::milliseconds wait) override {
        if (wait.count() > 0) {
            ++waits;
            std::this_thread::sleep_for(wait);
        }
        return false;
    }

    long waits = 0;

private:
    std::optional<Clock::time_point> deadline_;
};

constexpr uint16_t kData = kernel::cell::kModuleDataStart;
constexpr uint16_t kScreen = kData;             // 25 rows of ScreenText
constexpr uint16_t kNumbers = kData + 0x800;    // two descriptors, then their texts
constexpr uint16_t kOrigin = kernel::code::kModuleCodeStart;

const std::vector<uint8_t> kPoll = {0xCD, 0x64, kernel::POLL_KEY, 0x3A};

// n passes of the body, then EXIT.
std::vector<uint8_t> counted_loop(const std::vector<uint8_t>& body, uint16_t passes) {
    std::vector<uint8_t> code = {0xCD, 0x64, kernel::SCREEN_DEFINE, uint8_t(kScreen),
                                 uint8_t(kScreen >> 8), 25};
    code.insert(code.end(), {0xBE, uint8_t(passes), uint8_t(passes >> 8)});  // mov si, passes
    const std::size_t top = code.size();
    code.insert(code.end(), body.begin(), body.end());
    code.push_back(0x4E);  // dec si
    code.push_back(0x75);  // jnz top
    code.push_back(uint8_t(int(top) - int(code.size() + 1)));
    code.insert(code.end(), {0xCD, 0x64, kernel::EXIT});
    return code;
}

struct Work {
    const char* what;
    std::vector<uint8_t> body;  // ends with the poll
};

std::vector<Work> working_loops() {
    std::vector<Work> loops;
    const auto with_poll = [](std::vector<uint8_t> work) {
        work.insert(work.end(), kPoll.begin(), kPoll.end());
        return work;
    };
    // MOV DI,34; L: ADD AX,BX; DEC DI; JNZ L: a hundred instructions.
    loops.push_back({"100 instructions, then POLL_KEY",
                     with_poll({0xBF, 34, 0x00, 0x01, 0xD8, 0x4F, 0x75, 0xFB})});
    // DISPLAY of an 8-character literal at row 1.
    loops.push_back({"DISPLAY of 8 characters, then POLL_KEY",
                     with_poll({0xCD, 0x64, kernel::DISPLAY, 0x2A, 0, 1, 0x22, 'c', 'o', 'u', 'n',
                                't', 'i', 'n', 'g', 0x22, 0x3A})});
    // NUM_ADD of two 12-digit amounts.
    const uint16_t a = kNumbers, b = kNumbers + 4;
    loops.push_back({"NUM_ADD, then POLL_KEY",
                     with_poll({0xCD, 0x64, kernel::NUM_ADD, 0x00, uint8_t(a), uint8_t(a >> 8),
                                uint8_t(b), uint8_t(b >> 8)})});
    return loops;
}

class Run {
public:
    explicit Run(std::chrono::milliseconds idle_wait) : app_(options(idle_wait), console_) {
        app_.start_up();
    }

    // Runs the code once; the wall time.
    double seconds(const std::vector<uint8_t>& code) {
        app_.machine().memory.write_block(kernel::seg::kCode, kOrigin, code);
        set_numbers();
        const auto start = Clock::now();
        const int status = app_.run_at(kOrigin);
        if (status != 0) {
            std::fprintf(stderr, "the loop ended with status %d\n", status);
            std::exit(1);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The loop body again and again for `wall`; the share of one core the process used.
    double idle_share(std::vector<uint8_t> code, std::chrono::milliseconds wall) {
        code.insert(code.end(), {0xEB, uint8_t(-int(code.size()) - 2)});  // jmp back
        app_.machine().memory.write_block(kernel::seg::kCode, kOrigin, code);
        const double cpu_before = process_seconds();
        const auto start = Clock::now();
        console_.end_at(start + wall);
        (void)app_.run_at(kOrigin);
        console_.end_at(std::nullopt);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        return (process_seconds() - cpu_before) / elapsed;
    }

    long waits() const { return console_.waits; }

private:
    static core::ApplicationOptions options(std::chrono::milliseconds idle_wait) {
        core::ApplicationOptions o;
        o.dos.drives['C'] = std::filesystem::temp_directory_path();
        o.dos.idle_wait = idle_wait;
        return o;
    }
    static double process_seconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    void set_numbers() {
        kernel::Runtime& rt = app_.runtime();
        const std::string_view texts[] = {" 1234567890.12", " 9876543210.07"};
        for (int k = 0; k < 2; ++k) {
            const uint16_t d = uint16_t(kNumbers + 4 * k);
            const uint16_t text = uint16_t(kNumbers + 0x10 + 0x20 * k);
            rt.set_data8(d, 0x42);  // numeric, 2 decimals
            rt.set_data16(uint16_t(d + 1), text);
            rt.set_data8(uint16_t(d + 3), uint8_t(texts[k].size()));
            rt.memory.write_text(kernel::seg::kData, text, texts[k]);
        }
    }

    NoKeyConsole console_;
    core::Application app_;
};

// Sleeps until each next tick of the PC's clock (1,193,180 / 65,536 a second) for
// `seconds`, in the system call an idle session sleeps in, waking for nothing else.
int wakes_only(long seconds) {
    const auto tick = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(65536.0 / 1193180.0));
    const auto start = Clock::now();
    for (auto next = start + tick; next < start + std::chrono::seconds(seconds); next += tick) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        (void)::poll(nullptr, 0, int(std::max<long>(left.count(), 1)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--wakes-only") {
        const long seconds = std::atol(argv[2]);
        if (seconds < 1 || seconds > 3600) {
            std::fprintf(stderr, "usage: idle-bench --wakes-only SECONDS   (1-3600)\n");
            return 2;
        }
        return wakes_only(seconds);
    }
    const std::string_view arg = argc > 1 ? argv[1] : "3";
    const long seconds_arg = std::atol(std::string(arg).c_str());
    if (arg == "--help" || arg == "-h" || seconds_arg < 1 || seconds_arg > 600) {
        std::fprintf(arg == "--help" || arg == "-h" ? stdout : stderr,
                     "usage: idle-bench [SECONDS]\n"
                     "       idle-bench --wakes-only SECONDS\n"
                     "Runs a module that does nothing but POLL_KEY for SECONDS (1-600, default\n"
                     "3) and prints the share of a core the process used; then loops that\n"
                     "work between their polls, timed with and without the idle waits\n"
                     "(best of 5 each, interleaved), and the ratio of their speeds.\n"
                     "--wakes-only: sleeps until each next clock tick for SECONDS and does\n"
                     "nothing else (the baseline of bench/wait-idle --ledger).\n");
        return arg == "--help" || arg == "-h" ? 0 : 2;
    }
    const std::chrono::milliseconds wall(seconds_arg * 1000);
    Run with_waits(dos::Settings{}.idle_wait);
    Run baseline(std::chrono::milliseconds(0));

    // A module that waits for a key, and one that waits for a key or a time.
    std::vector<uint8_t> clock_and_poll = {0xCD, 0x64, kernel::GET_TIME};
    clock_and_poll.insert(clock_and_poll.end(), kPoll.begin(), kPoll.end());
    const Work idle_loops[] = {{"POLL_KEY", kPoll}, {"GET_TIME, POLL_KEY", clock_and_poll}};
    std::printf("modules that only poll, %ld s each:\n", seconds_arg);
    for (const Work& loop : idle_loops) {
        const long waits_before = with_waits.waits();
        const double idle = with_waits.idle_share(loop.body, wall);
        const long waits = with_waits.waits() - waits_before;
        const double spinning = baseline.idle_share(loop.body, wall);
        std::printf("  %-20s %6.2f %% of a core with idle waits (%ld waits), %6.2f %% without\n",
                    loop.what, 100 * idle, waits, 100 * spinning);
    }

    constexpr uint16_t kPasses = 50000;
    std::printf("modules that work between polls, %u passes, best of 5:\n", unsigned(kPasses));
    for (const Work& work : working_loops()) {
        const std::vector<uint8_t> code = counted_loop(work.body, kPasses);
        double with = 1e9, without = 1e9;
        const long waits_before = with_waits.waits();
        for (int run = 0; run < 5; ++run) {
            with = std::min(with, with_waits.seconds(code));
            without = std::min(without, baseline.seconds(code));
        }
        std::printf("  %-40s %7.1f ns a pass with waits, %7.1f ns without: speed %.3f of the "
                    "baseline (%ld waits)\n",
                    work.what, with / kPasses * 1e9, without / kPasses * 1e9, without / with,
                    with_waits.waits() - waits_before);
    }
    return 0;
}
