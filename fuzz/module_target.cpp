// libFuzzer target: one module file, the start module of its application, read by the
// inspector and run headless with a few keys.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <span>

#include "fuzz_dir.h"
#include "module_view/module_image.h"
#include "module_view/report.h"

using namespace korvante;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::limit_file_size();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::ostringstream ignored;
    inspect::write_report(ignored, "ADSTART.OLY", inspect::parse_module(file));

    const fuzz::fs::path app = fuzz::fresh_dir("module");
    fuzz::write_file(app / "ADSTART.OLY", file);
    static const std::vector<dos::Key> keys = host::parse_key_script("a7{Enter}{Tab}{Esc}{F1}{F10}");
    fuzz::check_ending(fuzz::run_headless(app, keys, {300'000, std::chrono::milliseconds(300)}));
    return 0;
}
