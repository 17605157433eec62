// libFuzzer target: a key script typed into the ledger, which holds two customers and an
// invoice at the start of every run. A script the parser refuses is not run.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_dir.h"
#include "host/usage_error.h"

using namespace korvante;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::limit_file_size();
    fuzz::ledger_template();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<dos::Key> keys;
    try {
        keys = host::parse_key_script(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const host::UsageError&) {
        return -1;  // not kept in the corpus
    }
    const fuzz::fs::path app = fuzz::fresh_ledger();
    fuzz::check_ending(fuzz::run_headless(app, keys, {20'000'000, std::chrono::milliseconds(1500)}));
    return 0;
}
