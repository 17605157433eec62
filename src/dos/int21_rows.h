#pragma once
// What the rows of INT 21h share: each row moves a function's values between the caller's
// registers and the Dos methods that do the work (Dos::Impl::Int21Row).

#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "dos/dos_impl.h"

namespace korvante::dos::int21 {

// A DOS name in memory ends at its zero byte; a name that runs on has none.
inline constexpr std::size_t kMaxAsciiz = 128;
inline std::optional<std::string> read_asciiz(const machine::Memory& m, uint16_t segment,
                                              uint16_t offset) {
    std::string text;
    for (std::size_t i = 0; i < kMaxAsciiz; ++i) {
        const char c = char(m.read8(segment, uint16_t(offset + i)));
        if (c == '\0') return text;
        text += c;
    }
    return std::nullopt;
}

// Success clears the caller's carry and puts the value in AX; failure sets it with the
// DOS error number in AX.
inline CallEnd finish(machine::Cpu& cpu, uint16_t error, uint16_t value) {
    set_caller_flag(cpu, machine::flags::CF, error != 0);
    cpu.state.ax() = error ? error : value;
    return kDone;
}

// A row whose DOS name is at DS:DX and whose outcome is an error number alone, or a
// Result whose value (a handle) goes to AX.
template <class Function>
CallEnd on_name(machine::Cpu& cpu, Function function) {
    const auto name = read_asciiz(cpu.memory(), cpu.state.ds(), cpu.state.dx());
    if (!name) return finish(cpu, err::kPathNotFound, 0);
    const auto outcome = function(*name);
    if constexpr (std::is_same_v<decltype(outcome), const uint16_t>)
        return finish(cpu, outcome, cpu.state.ax());
    else
        return finish(cpu, outcome.error, outcome.value);
}

// A character function's end: the character in AL, unless a break cut it short.
inline CallEnd put_char(machine::Cpu& cpu, const Interruptible<uint8_t>& c) {
    if (c.interrupted()) return kInterrupted;
    cpu.state.set_al(c.value());
    return kDone;
}

}  // namespace korvante::dos::int21
