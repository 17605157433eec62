#include "core/module_loader.h"

#include <algorithm>
#include <cstdio>

#include "dos/dos_error.h"
#include "dos/drive_map.h"
#include "kernel/memory_image.h"
#include "kernel/runtime.h"

namespace korvante::core {

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLetters = 3;
constexpr std::size_t kPathBufferSize = 80;  // directory, NAME.EXT and the zero byte
// The PathList with its spare byte: no entry reaches past it, whatever path_count says.
constexpr uint32_t kPathListEnd =
    uint32_t(kernel::cell::kPathList) + kernel::cell::kPathListSize + 1;

std::string hex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%04Xh", value);
    return text;
}

// A line for the user, once however often the module asks for the same thing.
void add_notice(kernel::Runtime& rt, const std::string& notice) {
    if (std::find(rt.notices.begin(), rt.notices.end(), notice) == rt.notices.end())
        rt.notices.push_back(notice);
}

std::optional<std::string> block_fault(const char* name, uint16_t load, uint16_t length,
                                       uint16_t first, uint32_t limit, const char* below) {
    if (length == 0) return std::nullopt;
    const uint32_t end = uint32_t(load) + length;
    const std::string block =
        std::string("its ") + name + " block (" + hex(load) + "-" + hex(end - 1) + ")";
    if (end > 0x10000) return block + " would run past the end of its 64 KB segment";
    if (load < first)
        return block + " would lie over the run-time's own " + below + ", below " + hex(first);
    if (end > limit)
        return block + " would run past " + hex(limit - 1) + ", over the run-time's code";
    return std::nullopt;
}

// Reads the parts of a module file that was found. The first part that cannot be read
// whole, or a block that would not fit its area, ends the load and says why.
class ModuleReader {
public:
    ModuleReader(kernel::Runtime& rt, uint16_t handle, ModuleLoadRecord& record)
        : rt_(rt), handle_(handle), record_(record) {}

    // Each header word is read with its own call, into scratch room of the data area.
    bool header(ModuleHeader& h) {
        return header_word(h.data_load_offset) && header_word(h.data_length) &&
               header_word(h.code_load_offset) && header_word(h.code_length);
    }

    // Both blocks are checked before either is read, so a refused module changes nothing.
    bool fits(const ModuleHeader& h) {
        if (const auto fault = module_area_fault(h)) why_ = *fault;
        return why_.empty();
    }

    // A block, in one call straight into its place.
    bool block(const char* part, uint16_t segment, uint16_t offset, uint16_t count) {
        uint16_t got = 0;
        return read(segment, offset, count, got) || failed(part, got, count);
    }

    const std::string& why() const { return why_; }

private:
    static constexpr uint16_t kHeaderBytes = 8;

    bool header_word(uint16_t& word) {
        uint16_t got = 0;
        const bool whole = read(kernel::seg::kData, kernel::cell::kLoaderScratch, 2, got);
        header_bytes_ = uint16_t(header_bytes_ + got);
        if (!whole) return failed("header", header_bytes_, kHeaderBytes);
        word = rt_.data16(kernel::cell::kLoaderScratch);
        return true;
    }

    // Exactly count bytes; false on a DOS error or a short read.
    bool read(uint16_t segment, uint16_t offset, uint16_t count, uint16_t& got) {
        if (count == 0) return true;
        ++record_.reads;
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
    ModuleLoadRecord& record_;
    uint16_t header_bytes_ = 0;
    uint16_t dos_error_ = 0;
    std::string why_;
};

struct OpenedModule {
    uint16_t handle;
    std::string path;  // as DOS was given it
};

std::optional<OpenedModule> try_open(kernel::Runtime& rt, const std::string& path,
                                     ModuleLoadRecord& record) {
    record.tried.push_back(path);
    const auto h = rt.dos.open_file(path, 0);
    record.open_errors.push_back(h.error);
    if (h.ok()) return OpenedModule{h.value, path};
    return std::nullopt;
}

// The current directory, then each PathList entry in list order; the first file that
// opens is the module.
std::optional<OpenedModule> open_module(kernel::Runtime& rt, const std::string& file_name,
                                        ModuleLoadRecord& record) {
    if (auto opened = try_open(rt, file_name, record)) return opened;
    const uint16_t count = rt.data16(kernel::cell::kPathCount);
    uint32_t at = kernel::cell::kPathList;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t length = rt.data8(uint16_t(at));
        if (at + 1 + length > kPathListEnd) break;
        std::string directory;
        for (uint8_t k = 0; k < length; ++k) directory += char(rt.data8(uint16_t(at + 1 + k)));
        at += 1 + length;
        if (directory.size() + file_name.size() + 1 > kPathBufferSize) {
            add_notice(rt, "the PATH entry " + directory + " is too long to hold a module name (" +
                               std::to_string(kPathBufferSize) +
                               " bytes with the name) and was passed over");
            continue;
        }
        if (auto opened = try_open(rt, directory + file_name, record)) return opened;
    }
    return std::nullopt;
}

std::string open_failure(uint16_t dos_error) {
    switch (dos_error) {
    case dos::err::kFileNotFound: return "no such file";
    case dos::err::kPathNotFound: return "no such directory";
    case dos::err::kAccessDenied: return "permission denied";
    default: break;
    }
    char code[24];
    std::snprintf(code, sizeof code, "DOS error %02Xh", dos_error);
    return code;
}

// The bootstrap's chain to the start module is the one load the run-time itself asks for;
// module code lies above the run-time's code.
bool asked_by_bootstrap(const kernel::Runtime& rt) {
    return rt.gate.call_offset >= kernel::code::kBootstrap &&
           rt.gate.call_offset < kernel::code::kModuleCodeStart;
}

// Every place the start module was looked for, as host paths with the reason each did
// not open, for the user who sees only the bootstrap's "not found" screen.
void note_start_module_missing(kernel::Runtime& rt, const std::string& file_name,
                               const ModuleLoadRecord& record) {
    std::vector<std::string> places;
    for (std::size_t i = 0; i < record.tried.size(); ++i) {
        const auto host = rt.dos.host_path(record.tried[i]);
        std::string place = (host ? host->string() : record.tried[i]) + ": " +
                            open_failure(record.open_errors[i]);
        // An empty PATH entry names the current directory once more.
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(std::move(place));
    }
    std::string listed;
    for (const std::string& place : places) listed += (listed.empty() ? "" : "; ") + place;
    add_notice(rt, "the start module " + file_name + " could not be opened: " + listed);
}

}  // namespace

std::optional<std::string> module_area_fault(const ModuleHeader& h) {
    namespace area = module_area;
    if (auto fault = block_fault("data", h.data_load_offset, h.data_length, area::kDataFirst,
                                 area::kDataLimit, "cells"))
        return fault;
    return block_fault("code", h.code_load_offset, h.code_length, area::kCodeFirst,
                       area::kCodeLimit, "code");
}

std::string module_file_name(const ModuleName& name) {
    std::string file;
    for (std::size_t i = 0; i < kNameLength; ++i)
        if (name[i] != ' ') file += char(name[i]);
    file += '.';
    for (std::size_t i = kNameLength; i < kNameLength + kExtensionLetters && name[i] != ' '; ++i)
        file += char(name[i]);
    return file.substr(0, file.find('\0'));
}

ModuleLoadRecord& last_module_load(kernel::Runtime& rt) { return rt.state<ModuleLoadRecord>(); }

bool load_module_file(kernel::Runtime& rt, const ModuleName& name, uint16_t& entry) {
    rt.trap.error_handler = 0;
    ModuleLoadRecord& record = last_module_load(rt);
    record = {};
    const std::string file_name = module_file_name(name);
    // A device answers every directory: its "module" would be read from the keyboard or
    // the line, so none is opened.
    if (dos::device_of(file_name)) {
        add_notice(rt, "the module name " + file_name + " is a DOS device, not a file");
        return false;
    }
    const auto module = open_module(rt, file_name, record);
    if (!module) {
        if (asked_by_bootstrap(rt)) note_start_module_missing(rt, file_name, record);
        return false;
    }

    ModuleReader read(rt, module->handle, record);
    ModuleHeader h;
    bool ok = read.header(h) && read.fits(h) &&
              read.block("data block", kernel::seg::kData, h.data_load_offset, h.data_length);
    if (ok) {
        entry = h.code_load_offset;
        ok = read.block("code block", kernel::seg::kCode, h.code_load_offset, h.code_length);
    }
    // The handle was opened above, so the close cannot fail.
    (void)rt.dos.close_handle(module->handle);
    if (!ok) add_notice(rt, module->path + " was found but could not be loaded: " + read.why());
    return ok;
}

}  // namespace korvante::core
