// libFuzzer target: the ledger's data and index files, damaged, driven through the file
// statements by the ledger's own modules (the report, finding and browsing customers,
// saving a customer and an invoice).
//
// An input is a choice of key script (its first byte) and then the files in the order of
// kFiles, separated by kSeparator; a file the input does not reach keeps its sound
// contents from the ledger made at the start.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "fuzz_dir.h"

using namespace korvante;

namespace {

constexpr const char* kFiles[] = {"CUSTOMER.DAT", "CUSTNUM.IDX", "CUSTNAME.IDX",
                                  "INVOICE.DAT",  "INVOICE.IDX", "CONTROL.DAT"};
constexpr std::string_view kSeparator = "\n@@FILE@@\n";

constexpr const char* kScripts[] = {
    "{F3}{Enter}",                                       // the report reads every file
    "{F1}{F3}101{Enter}{F3}102{Enter}{F3}999{Enter}",   // find by number
    "{F1}{F4}{Enter}{PgDn}{PgDn}{PgDn}{F4}AD{Enter}{PgDn}",  // by name, browsing
    "{F1}{F2}103{Enter}JONES{Enter}{Enter}{Enter}{Enter}{Enter}{F3}103{Enter}{F6}",
    "{F2}101{Enter}{Enter}BOLT{Enter}3{Enter}1{Enter}{End}{F2}{Enter}{F10}{F3}{Enter}",
    "{F1}{F3}101{Enter}{F5}BAKER{Enter}{Enter}{Enter}{Enter}{Enter}{F4}B{Enter}",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::limit_file_size();
    fuzz::ledger_template();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    static std::vector<std::vector<dos::Key>> scripts = [] {
        std::vector<std::vector<dos::Key>> s;
        for (const char* script : kScripts) s.push_back(host::parse_key_script(script));
        return s;
    }();
    const std::vector<dos::Key>& keys = scripts[data[0] % std::size(kScripts)];

    const fuzz::fs::path app = fuzz::fresh_ledger();
    const std::span<const uint8_t> rest(data + 1, size - 1);
    auto from = rest.begin();
    for (const char* name : kFiles) {
        if (from == rest.end()) break;
        const auto to = std::search(from, rest.end(), kSeparator.begin(), kSeparator.end());
        fuzz::write_file(app / "DATA" / name, std::span<const uint8_t>(from, to));
        from = to == rest.end() ? to : to + std::ptrdiff_t(kSeparator.size());
    }
    fuzz::check_ending(fuzz::run_headless(app, keys, {20'000'000, std::chrono::milliseconds(1500)}));
    return 0;
}
