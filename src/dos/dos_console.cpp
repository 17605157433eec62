// The DOS console functions (01h, 02h, 06h-0Ch) and the way a Ctrl-C reaches the break
// handler through interrupt 23h.
#include <string>

#include "dos/dos_impl.h"

namespace korvante::dos {

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEnter = 0x0D;
// Instructions a break handler may run inside a DOS call before we give up on it.
constexpr uint64_t kNestedHandlerBudget = 50'000'000;
constexpr uint32_t kMaxDollarString = 0x10000;

// Ctrl-C, and Ctrl-Break as the BIOS stores it (0000h).
bool is_break(const Key& k) { return k.ascii == 0x03 || (k.ascii == 0 && k.scan == 0); }

}  // namespace

bool Dos::Impl::break_vector_is_native() const {
    const auto& m = dos.machine_.memory;
    machine::FarPtr at = dos.vector(0x23);
    // Vectors may point at a far jump to the stub (as the run-time's entry jumps do).
    for (int hop = 0; hop < 4; ++hop) {
        const uint32_t linear = machine::linear_address(at.segment, at.offset);
        if (m.read8(linear) == 0xEA) {
            at = {m.read16(at.segment, uint16_t(at.offset + 3)),
                  m.read16(at.segment, uint16_t(at.offset + 1))};
            continue;
        }
        return linear >= machine::Cpu::kRomStart &&
               m.read8(linear) == machine::Cpu::kCallbackOpcode &&
               m.read8((linear + 1) & machine::kAddressMask) == machine::Cpu::kCallbackModrm;
    }
    return false;
}

void Dos::Impl::run_break_handler_now() {
    auto& cpu = dos.machine_.cpu;
    auto& s = cpu.state;
    const machine::CpuState saved = s;
    const machine::FarPtr back = break_return_stub;
    cpu.push16(s.flags);
    cpu.push16(back.segment);
    cpu.push16(back.offset);
    const machine::FarPtr handler = dos.vector(0x23);
    s.cs() = handler.segment;
    s.ip = handler.offset;
    s.set_flag(machine::flags::IF, false);
    s.set_flag(machine::flags::TF, false);
    bool returned = false;
    for (uint64_t n = 0; n < kNestedHandlerBudget; ++n) {
        if (s.cs() == back.segment && s.ip == back.offset) {
            returned = true;
            break;
        }
        const machine::StopReason why = cpu.step();
        if (why == machine::StopReason::Fault || why == machine::StopReason::Halted) break;
    }
    // A handler that returns with RETF leaves the pushed flags word behind, and its own
    // carry set asks DOS to end the program.
    const bool end = returned && s.sp() == uint16_t(saved.regs[machine::SP] - 2) &&
                     s.flag(machine::flags::CF);
    s = saved;
    if (end) dos.terminate(0);
}

bool Dos::Impl::on_break(Caller caller) {
    if (caller == Caller::Native || break_vector_is_native()) {
        run_break_handler_now();
        return true;
    }
    // Module code hooked the vector: its handler runs when this DOS call returns to the
    // CPU, with the caller's registers, and returns into a stub that starts the call again.
    auto& cpu = dos.machine_.cpu;
    auto& s = cpu.state;
    cpu.push16(s.flags);
    cpu.push16(break_return_stub.segment);
    cpu.push16(break_return_stub.offset);
    break_return_sp = uint16_t(s.sp() + 6);
    const machine::FarPtr handler = dos.vector(0x23);
    s.cs() = handler.segment;
    s.ip = handler.offset;
    s.set_flag(machine::flags::IF, false);
    s.set_flag(machine::flags::TF, false);
    return false;
}

bool Dos::Impl::break_check(Caller caller) {
    const std::optional<Key> next = dos.console_.peek_key();
    if (!next || !is_break(*next)) return true;
    dos.console_.wait_key();
    return on_break(caller);
}

std::optional<uint8_t> Dos::Impl::read_char(Caller caller, bool check_break) {
    while (true) {
        if (pending_scan) {
            const uint8_t scan = *pending_scan;
            pending_scan.reset();
            return scan;
        }
        dos.console_.present();
        const Key k = dos.console_.wait_key();
        if (check_break && is_break(k)) {
            if (!on_break(caller)) return std::nullopt;
            continue;
        }
        if (k.ascii == 0) pending_scan = k.scan;
        return k.ascii;
    }
}

std::optional<uint8_t> Dos::Impl::direct_input(Caller) {
    if (pending_scan) {
        const uint8_t scan = *pending_scan;
        pending_scan.reset();
        return scan;
    }
    if (!dos.console_.peek_key()) return std::nullopt;
    const Key k = dos.console_.wait_key();
    if (k.ascii == 0) pending_scan = k.scan;
    return k.ascii;
}

bool Dos::Impl::output_char(Caller caller, uint8_t character, bool check_break) {
    if (check_break && !break_check(caller)) return false;
    dos.bios_->teletype(character);
    return true;
}

bool Dos::Impl::write_dollar_string(Caller caller, uint16_t segment, uint16_t offset) {
    if (!break_check(caller)) return false;
    const auto& m = dos.machine_.memory;
    // A string without its "$" ends at the end of the segment.
    for (uint32_t i = 0; i < kMaxDollarString; ++i) {
        const uint8_t c = m.read8(segment, uint16_t(offset + i));
        if (c == '$') break;
        dos.bios_->teletype(c);
    }
    return true;
}

std::optional<uint16_t> Dos::Impl::buffered_input(Caller caller, uint16_t segment,
                                                  uint16_t offset) {
    // segment 0 with offset 0 asks for a line for a console handle read: it goes to
    // console_line with CR LF, as DOS hands lines to handle reads.
    const bool for_handle = segment == 0 && offset == 0;
    auto& m = dos.machine_.memory;
    const std::size_t room = for_handle ? 127 : m.read8(segment, offset);
    if (room == 0) return uint16_t(0);
    std::string line;
    while (true) {
        const std::optional<uint8_t> c = read_char(caller, true);
        if (!c) return std::nullopt;
        if (*c == 0) {
            read_char(caller, false);  // the extended key's scan code: not for a line
            continue;
        }
        if (*c == kEnter) break;
        if (*c == kBackspace) {
            if (!line.empty()) {
                line.pop_back();
                for (uint8_t e : {kBackspace, uint8_t(' '), kBackspace}) dos.bios_->teletype(e);
            }
            continue;
        }
        if (line.size() + 1 >= room) {
            dos.console_.bell();
            continue;
        }
        line += char(*c);
        dos.bios_->teletype(*c);
    }
    dos.bios_->teletype(kEnter);
    if (for_handle) {
        dos.bios_->teletype(0x0A);
        console_line += line + "\r\n";
        return uint16_t(line.size() + 2);
    }
    m.write8(segment, uint16_t(offset + 1), uint8_t(line.size()));
    m.write_text(segment, uint16_t(offset + 2), line);
    m.write8(segment, uint16_t(offset + 2 + line.size()), kEnter);
    return uint16_t(line.size());
}

std::optional<uint8_t> Dos::Impl::flush_and_read(Caller caller, uint8_t function) {
    dos.console_.flush_keys();
    pending_scan.reset();
    console_line.clear();
    switch (function) {
    case 0x01: {
        const auto c = read_char(caller, true);
        if (c && *c) dos.bios_->teletype(*c);
        return c;
    }
    case 0x06:
        return direct_input(caller).value_or(0);
    case 0x07:
        return read_char(caller, false);
    case 0x08:
        return read_char(caller, true);
    default:
        return uint8_t(0);
    }
}

}  // namespace korvante::dos
