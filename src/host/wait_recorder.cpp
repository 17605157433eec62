#include "host/wait_recorder.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "host/output_file.h"
#include "host/screen_lines.h"

namespace korvante::host {

WaitRecorder::WaitRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // The folder itself decides, not the error code.
    if (!std::filesystem::is_directory(folder_))
        throw std::runtime_error("cannot use " + folder_.string() + " for screens: " +
                                 (error ? error.message() : "not a directory"));
}

std::filesystem::path WaitRecorder::file_name(const std::filesystem::path& folder,
                                              std::size_t n) {
    // Four digits are a minimum: 10000 gives screen-10000.txt. A 20-digit number still fits, with
    // its final null.
    char name[32];
    std::snprintf(name, sizeof name, "screen-%04zu.txt", n);
    return folder / name;
}

void WaitRecorder::record(const ScreenSnapshot& shot) {
    // Counts first, so numbering starts at 1.
    ++count_;
    write_output_file(file_name(folder_, count_), screen_text(shot));
}

}  // namespace korvante::host
