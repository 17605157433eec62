#pragma once
// A start module (ADSTART.OLY) that prints through DOS, as the print statement does: INT
// 21h function 40h on handle 4, and a few other steps to end or pace the run.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/module_file.h"
#include "support/runtime_fixture.h"

namespace korvante::testing {

class PrintingModule {
public:
    PrintingModule& print(std::string_view bytes, int times = 1) {
        const uint16_t at = place(bytes);
        for (int i = 0; i < times; ++i) {
            code_.bytes({0xB4, 0x40, 0xBB, 0x04, 0x00, 0xB9}).word(uint16_t(bytes.size()));  // AH, BX, CX
            code_.bytes({0xBA}).word(at).bytes({0xCD, 0x21});  // DX; INT 21h
        }
        return *this;
    }
    // Waits until the BIOS tick count (18.2 a second) has moved on by `ticks`.
    PrintingModule& wait_ticks(uint16_t ticks) {
        code_.bytes({0xB4, 0x00, 0xCD, 0x1A, 0x89, 0xD3});                // BX = ticks now
        code_.bytes({0xB4, 0x00, 0xCD, 0x1A, 0x89, 0xD0, 0x29, 0xD8, 0x3D})  // AX = ticks - BX
            .word(ticks)
            .bytes({0x72, 0xF3});  // JB back to the reading
        return *this;
    }
    PrintingModule& read_key() {  // DOS 08h, which also sees a Ctrl-C
        code_.bytes({0xB4, 0x08, 0xCD, 0x21});
        return *this;
    }
    PrintingModule& create_file(std::string_view name) {
        const uint16_t at = place(std::string(name) + '\0');
        code_.bytes({0xB4, 0x3C, 0x31, 0xC9, 0xBA}).word(at).bytes({0xCD, 0x21});
        return *this;
    }
    PrintingModule& exit() {
        code_.service(0xEF).bytes({0x3A});
        return *this;
    }
    PrintingModule& code(std::span<const uint8_t> bytes) {
        code_.code.insert(code_.code.end(), bytes.begin(), bytes.end());
        return *this;
    }
    PrintingModule& code(std::initializer_list<uint8_t> bytes) {
        return code(std::span(bytes.begin(), bytes.size()));
    }
    void write(const std::filesystem::path& app_dir) const {
        write_module(app_dir / "ADSTART.OLY", data_, code_.code);
    }

private:
    uint16_t place(std::string_view bytes) {
        const auto at = uint16_t(kModuleDataAt + data_.size());
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return at;
    }

    std::vector<uint8_t> data_;
    ModuleCode code_;
};

}  // namespace korvante::testing
