#include "host/stop_signals.h"

#include <csignal>
#include <iterator>

#include "dos/program_exit.h"

namespace korvante::host {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
// The exit status of a process ended by a signal, as shells report it.
constexpr int kSignalExitBase = 128;

volatile std::sig_atomic_t g_requested = 0;
void (*volatile g_last_words)() = nullptr;
struct sigaction g_previous[std::size(kStopSignals)];

extern "C" void on_stop_signal(int number) {
    if (g_requested == 0) {
        g_requested = number;
        return;
    }
    if (void (*last_words)() = g_last_words)
        last_words();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

StopSignals::StopSignals() {
    g_requested = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read (a keyboard wait) returns, so the stop is seen at once.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &g_previous[i]);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    g_last_words = nullptr;
}

void StopSignals::check() {
    if (const int number = g_requested)
        throw dos::ProgramExit{kSignalExitBase + number};
}

void StopSignals::set_last_words(void (*action)()) { g_last_words = action; }

void StopSignals::end_by_request() {
    const int number = g_requested;
    if (number == 0)
        return;
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace korvante::host
