#include "core/module_loader.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "kernel/memory_image.h"
#include "kernel/runtime.h"

namespace korvante::core {

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kPathBufferSize = 80;

// Reads the parts of a module file that was found. The first part that cannot be read
// whole ends the load and says why, for the user.
class ModuleReader {
public:
    ModuleReader(kernel::Runtime& rt, uint16_t handle) : rt_(rt), handle_(handle) {}

    // Each header word is read with its own call, into scratch room of the data area.
    bool header_word(uint16_t& word) {
        uint16_t got = 0;
        const bool whole = read(kernel::seg::kData, kernel::cell::kLoaderScratch, 2, got);
        header_bytes_ = uint16_t(header_bytes_ + got);
        if (!whole) return failed("header", header_bytes_, kHeaderBytes);
        word = rt_.data16(kernel::cell::kLoaderScratch);
        return true;
    }

    // A block, in one call straight into its place.
    bool block(const char* part, uint16_t segment, uint16_t offset, uint16_t count) {
        uint16_t got = 0;
        return read(segment, offset, count, got) || failed(part, got, count);
    }

    const std::string& why() const { return why_; }

private:
    static constexpr uint16_t kHeaderBytes = 8;

    // Exactly count bytes; false on a DOS error or a short read.
    bool read(uint16_t segment, uint16_t offset, uint16_t count, uint16_t& got) {
        if (count == 0) return true;
        const auto result = rt_.dos.read_handle(handle_, segment, offset, count);
        if (!result.ok()) {
            dos_error_ = result.error;
            return false;
        }
        got = result.value;
        return got == count;
    }

    bool failed(const std::string& part, uint16_t got, uint16_t wanted) {
        if (dos_error_ != 0) {
            char code[8];
            std::snprintf(code, sizeof code, "%02Xh", dos_error_);
            why_ = std::string("DOS error ") + code + " while reading its " + part;
        }
        else if (header_bytes_ == 0)
            why_ = "the file is empty";
        else
            why_ = "the file ends inside its " + part + " (" + std::to_string(got) + " of " +
                   std::to_string(wanted) + " bytes)";
        return false;
    }

    kernel::Runtime& rt_;
    uint16_t handle_;
    uint16_t header_bytes_ = 0;
    uint16_t dos_error_ = 0;
    std::string why_;
};

struct OpenedModule {
    uint16_t handle;
    std::string path;  // as DOS was given it
};

std::optional<OpenedModule> open_module(kernel::Runtime& rt, const std::string& file_name) {
    if (auto h = rt.dos.open_file(file_name, 0); h.ok()) return OpenedModule{h.value, file_name};
    const uint16_t count = rt.data16(kernel::cell::kPathCount);
    uint16_t at = kernel::cell::kPathList;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t length = rt.data8(at);
        std::string path;
        for (uint8_t k = 0; k < length; ++k)
            path += char(rt.data8(uint16_t(at + 1 + k)));
        at = uint16_t(at + 1 + length);
        // An entry too long for the loader's path buffer cannot name a module.
        if (path.size() + file_name.size() + 1 > kPathBufferSize) continue;
        if (auto h = rt.dos.open_file(path + file_name, 0); h.ok())
            return OpenedModule{h.value, path + file_name};
    }
    return std::nullopt;
}

}  // namespace

std::string module_file_name(const ModuleName& name) {
    std::string file;
    for (std::size_t i = 0; i < kNameLength; ++i)
        if (name[i] != ' ') file += char(name[i]);
    file += '.';
    for (std::size_t i = kNameLength; i < kNameLength + 3 && name[i] != ' '; ++i)
        file += char(name[i]);
    return file;
}

bool load_module_file(kernel::Runtime& rt, const ModuleName& name, uint16_t& entry) {
    rt.trap.error_handler = 0;
    const auto module = open_module(rt, module_file_name(name));
    if (!module) return false;

    ModuleReader read(rt, module->handle);
    ModuleHeader h;
    bool ok = read.header_word(h.data_load_offset) && read.header_word(h.data_length) &&
              read.header_word(h.code_load_offset) && read.header_word(h.code_length);
    ok = ok && read.block("data block", kernel::seg::kData, h.data_load_offset, h.data_length);
    if (ok) {
        entry = h.code_load_offset;
        ok = read.block("code block", kernel::seg::kCode, h.code_load_offset, h.code_length);
    }
    // The handle was opened above, so the close cannot fail.
    (void)rt.dos.close_handle(module->handle);
    if (!ok) {
        const std::string notice =
            module->path + " was found but could not be loaded: " + read.why();
        // A module that retries the same load says it once.
        if (rt.notices.empty() || rt.notices.back() != notice) rt.notices.push_back(notice);
    }
    return ok;
}

}  // namespace korvante::core
