#include "core/module_loader.h"

#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "core/operand_stream.h"
#include "core/runtime.h"
#include "values/operand_resolver.h"

namespace korvante::core {

namespace {

constexpr uint8_t kQuote = 0x22;
constexpr uint8_t kStatusLoaded = 0x00, kStatusNotLoaded = 0x80;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kPathBufferSize = 80;

ModuleName read_name_operand(OperandStream& operands, Runtime& rt) {
    ModuleName name;
    name.fill(' ');
    for (std::size_t i = 0; i < 8; ++i)
        name[kNameLength + i] = rt.data8(uint16_t(cell::kModuleExtension + i));

    const uint8_t marker = operands.byte();
    if (marker == kQuote) {
        std::size_t count = 0;
        for (uint8_t c = operands.byte(); c != kQuote; c = operands.byte()) {
            if (count == kNameLength) raise_error(ERR_BAD_MODULE_NAME);
            name[count++] = c;
        }
    } else if ((marker & 0xF0) == 0x40) {
        const uint16_t descriptor = operands.word();
        const auto var = values::resolve_operand(rt, descriptor, uint8_t(marker & 0x0F));
        if (var.length > kNameLength) raise_error(ERR_BAD_MODULE_NAME);
        for (std::size_t i = 0; i < var.length; ++i)
            name[i] = rt.data8(uint16_t(var.address + i));
    } else {
        raise_error(ERR_BAD_MODULE_NAME);
    }
    return name;
}

// Reads exactly count bytes into segment:offset; false on a DOS error or a short read.
bool read_exactly(Runtime& rt, uint16_t handle, uint16_t segment, uint16_t offset,
                  uint16_t count) {
    if (count == 0) return true;
    auto got = rt.dos.read_handle(handle, segment, offset, count);
    return got.ok() && got.value == count;
}

bool read_header_word(Runtime& rt, uint16_t handle, uint16_t& word) {
    // Each header word is read with its own call, into scratch room of the data area.
    if (!read_exactly(rt, handle, seg::kData, cell::kLoaderScratch, 2)) return false;
    word = rt.data16(cell::kLoaderScratch);
    return true;
}

std::optional<uint16_t> open_module(Runtime& rt, const std::string& file_name) {
    if (auto h = rt.dos.open_file(file_name, 0); h.ok()) return h.value;
    const uint16_t count = rt.data16(cell::kPathCount);
    uint16_t at = cell::kPathList;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t length = rt.data8(at);
        std::string path;
        for (uint8_t k = 0; k < length; ++k)
            path += char(rt.data8(uint16_t(at + 1 + k)));
        at = uint16_t(at + 1 + length);
        // An entry too long for the loader's path buffer cannot name a module.
        if (path.size() + file_name.size() + 1 > kPathBufferSize) continue;
        if (auto h = rt.dos.open_file(path + file_name, 0); h.ok()) return h.value;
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

bool load_module_file(Runtime& rt, const ModuleName& name, uint16_t& entry) {
    rt.trap.error_handler = 0;
    const auto handle = open_module(rt, module_file_name(name));
    if (!handle) return false;

    ModuleHeader h;
    bool ok = read_header_word(rt, *handle, h.data_load_offset) &&
              read_header_word(rt, *handle, h.data_length) &&
              read_header_word(rt, *handle, h.code_load_offset) &&
              read_header_word(rt, *handle, h.code_length);
    ok = ok && read_exactly(rt, *handle, seg::kData, h.data_load_offset, h.data_length);
    if (ok) {
        entry = h.code_load_offset;
        ok = read_exactly(rt, *handle, seg::kCode, h.code_load_offset, h.code_length);
    }
    // The handle was opened above, so the close cannot fail.
    (void)rt.dos.close_handle(*handle);
    return ok;
}

ServiceResult chain_module(OperandStream& operands, Runtime& rt) {
    const ModuleName name = read_name_operand(operands, rt);
    uint16_t entry = 0;
    if (!load_module_file(rt, name, entry)) return ServiceResult::with_status(kStatusNotLoaded);
    return ServiceResult::with_status(kStatusLoaded).then_continue_at(entry);
}

ServiceResult load_module(OperandStream& operands, Runtime& rt) {
    const ModuleName name = read_name_operand(operands, rt);
    uint16_t entry = 0;
    const bool loaded = load_module_file(rt, name, entry);
    return ServiceResult::with_status(loaded ? kStatusLoaded : kStatusNotLoaded);
}

}  // namespace korvante::core
