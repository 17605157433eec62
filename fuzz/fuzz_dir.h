#pragma once
// The pieces the libFuzzer targets share: a directory of their own for each run, the
// ledger application made ready once, and the check that a run ended as a run may.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_run.h"
#include "host/key_script.h"

namespace korvante::fuzz {

namespace fs = std::filesystem;

// No file a run writes grows past this: the write is cut short, as on a full disk.
inline void limit_file_size() {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit file_size{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &file_size);
}

// A directory for this process's runs, below TMPDIR; emptied for each run. libFuzzer
// ends without running exit handlers, so scripts/fuzz gives each run a TMPDIR of its own
// and removes it afterwards.
inline const fs::path& work_dir() {
    static const fs::path dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path d = fs::path(tmp && *tmp ? tmp : "/tmp") /
                     ("korvante-fuzz-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

inline fs::path fresh_dir(const std::string& name) {
    const fs::path dir = work_dir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline void write_file(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stops the fuzzer (as a crash, so that it keeps the input) when a run did not end as a
// run may.
inline void check_ending(const RunResult& result) {
    if (result.ending != Ending::Other) return;
    std::fprintf(stderr, "korvante-fuzz: the run ended in a way no run may (%s)\n",
                 result.what.c_str());
    std::abort();
}

// The built ledger, copied once into a template directory and run once with keys that
// make its data files and store two customers and an invoice; each run starts from a
// copy of the template.
inline const fs::path& ledger_template() {
    static const fs::path dir = [] {
        const fs::path d = work_dir() / "ledger-template";
        fs::remove_all(d);
        fs::copy(KORVANTE_LEDGER_APP_DIR, d, fs::copy_options::recursive);
        const std::string keys =
            "{F1}{F2}101{Enter}SMITH{Enter}1 HIGH STREET{Enter}{Enter}{Enter}{Enter}"
            "{F2}102{Enter}ADAMS{Enter}{Enter}{Enter}{Enter}{Enter}{F10}"
            "{F2}101{Enter}{Enter}WIDGET{Enter}2{Enter}5{Enter}{End}{F2}{Enter}{F10}{F10}";
        const RunResult made = run_headless(d, host::parse_key_script(keys),
                                            {200'000'000, std::chrono::milliseconds(20000)});
        if (!fs::exists(d / "DATA" / "CUSTOMER.DAT")) {
            std::fprintf(stderr, "korvante-fuzz: the ledger did not make its data files (%s)\n",
                         made.what.c_str());
            std::abort();
        }
        return d;
    }();
    return dir;
}

inline fs::path fresh_ledger() {
    const fs::path dir = work_dir() / "ledger";
    fs::remove_all(dir);
    fs::copy(ledger_template(), dir, fs::copy_options::recursive);
    return dir;
}

}  // namespace korvante::fuzz
