#pragma once
// A run-time whose drive C: is a fresh application directory, with the file area as the
// start-up leaves it, for driving the file service and the file statement frame with
// requests prepared in memory.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dos/settings.h"
#include "fileservice/block_buffer.h"
#include "fileservice/file_area.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "fileservice/new_file_template.h"
#include "support/service_fixture.h"
#include "support/temp_dir.h"

namespace korvante::testing {

// The directories of one test: the application directory (drive C:) and one beside it,
// which no DOS path may reach.
struct FileDirectories {
    FileDirectories() {
        std::filesystem::create_directory(dir.path() / "app");
        std::filesystem::create_directory(dir.path() / "outside");
    }
    std::filesystem::path app() const { return dir.path() / "app"; }
    std::filesystem::path outside() const { return dir.path() / "outside"; }
    TempDir dir;
};

inline dos::Settings drive_c(const std::filesystem::path& app,
                             std::optional<uint64_t> free_space_cap = std::nullopt,
                             bool sync = false) {
    dos::Settings s;
    s.drives['C'] = app;
    s.free_space_cap = free_space_cap;
    s.sync_ordered_writes = sync;
    return s;
}

// An 11-byte name field from "NAME    EXT" (padded with blanks).
inline fileservice::FileName file_name(std::string_view text) {
    fileservice::FileName n;
    n.fill(' ');
    for (std::size_t i = 0; i < text.size() && i < n.size(); ++i) n[i] = uint8_t(text[i]);
    return n;
}

// "CUST.DAT" as the name field "CUST    DAT".
inline std::string field_of(std::string_view dotted) {
    const std::size_t dot = dotted.find('.');
    std::string field(dotted.substr(0, dot));
    field.resize(8, ' ');
    if (dot != std::string_view::npos) field += dotted.substr(dot + 1);
    field.resize(11, ' ');
    return field;
}

// The text of `blocks` blocks in which byte i is 'A' + (i / 250) % 26, so that every
// block can be told from its neighbours; `tail` bytes of the next letter follow.
inline std::string lettered_blocks(int blocks, int tail = 0) {
    std::string s;
    for (int b = 0; b <= blocks; ++b)
        s.append(b < blocks ? fileservice::kBlockSize : std::size_t(tail), char('A' + b % 26));
    return s;
}

class FileTest : protected FileDirectories, public RuntimeTest {
protected:
    // sync: as with --sync.
    explicit FileTest(std::optional<uint64_t> free_space_cap = std::nullopt, bool sync = false)
        : RuntimeTest(drive_c(app(), free_space_cap, sync)) {
        fileservice::write_new_file_template(mem());
        use_buffer(fileservice::area::kSharedBufferA);
    }

    fileservice::FileRequest req() { return {rt(), fileservice::area::kFileRequest}; }
    fileservice::BlockBuffer buf() { return {rt(), req().buffer()}; }
    void use_buffer(uint16_t address) {
        req().set_buffer(address);
        req().set_buffer_end(uint16_t(address + fileservice::kBufferSize));
    }
    void name_request(std::string_view name, uint8_t slot = 0) {
        const fileservice::FileName n = file_name(name);
        for (uint16_t i = 0; i < n.size(); ++i) req().set_byte(i, n[i]);
        req().set_path_slot(slot);
    }
    uint8_t send(uint8_t command) {
        req().set_command(command);
        return fileservice::file_service(rt(), fileservice::area::kFileRequest);
    }
    uint8_t open(std::string_view name, uint8_t slot = 0) {
        name_request(name, slot);
        return send(fileservice::FCMD_OPEN);
    }
    std::string block_text(uint16_t count = fileservice::kBlockSize) {
        return text_at(buf().data_address(), count);
    }
    void set_slot(uint16_t n, std::string_view text) {
        fileservice::PathSlotText& slot = fileservice::path_slots(rt()).slots.at(n);
        slot.fill(' ');
        for (std::size_t i = 0; i < text.size(); ++i) slot[i] = uint8_t(text[i]);
    }
    const fileservice::BlockTransfers& transfers() {
        return fileservice::file_service_state(rt()).transfers;
    }
    std::filesystem::path host(const std::string& name) { return app() / name; }
};

// Files may grow to `bytes` and no further while it lives: a write that would pass the
// limit stores what fits, one at the limit stores nothing (the kernel's own short write).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

}  // namespace korvante::testing
