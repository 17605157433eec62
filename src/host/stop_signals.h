#pragma once
// SIGTERM, SIGHUP (the terminal closed) and SIGINT end the program in order. The first
// one is only noted; the run ends at the next check (between slices of module code, in
// keyboard waits) as a program that ends: the printer's last job is finished and the
// terminal restored. Then the process ends by that signal, as its parent expects. A
// second one ends the process at once, after the last words (the terminal's emergency
// restore), so that a run stuck somewhere can always be stopped.

namespace korvante::host {

class StopSignals {
public:
    // Installs the handlers; the destructor puts the previous ones back.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Ends the run (throws dos::ProgramExit) when a signal asked for it.
    static void check();
    // What a second signal does before the process ends: async-signal-safe calls only.
    // Null for nothing.
    static void set_last_words(void (*action)());

    // When a signal asked for the stop: puts the signal's default action back and raises
    // it, so that the process ends by it. Returns only when no signal did (or the
    // signal did not end the process).
    void end_by_request();
};

}  // namespace korvante::host
