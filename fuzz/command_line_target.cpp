// libFuzzer target: the korvante command line, its arguments separated by NUL bytes. The
// parser either gives options or refuses with a usage error; anything else that escapes
// it (another exception, a crash) is a fault.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_dir.h"
#include "host/command_line.h"
#include "host/usage_error.h"

using namespace korvante;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Relative paths in the arguments are taken from a directory of the fuzzer's own,
    // which holds an application directory and a key file.
    const fuzz::fs::path dir = fuzz::fresh_dir("command-line");
    fuzz::fs::create_directories(dir / "app");
    const std::string_view keys = "{F1}abc{Enter}";
    fuzz::write_file(dir / "keys.txt",
                     {reinterpret_cast<const uint8_t*>(keys.data()), keys.size()});
    if (chdir(dir.c_str()) != 0) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (args.size() > 64) return -1;
    try {
        (void)host::parse_command_line(args);
    } catch (const host::UsageError&) {
    }
    return 0;
}
