// The DOS console functions (01h, 02h, 06h-0Ch) and the way a Ctrl-C reaches the break
// handler through interrupt 23h.
//
// A break in a call of module code never runs the handler from inside the call: the call
// ends as interrupted, INT 21h starts the handler on the CPU over the caller's registers,
// and the handler's return starts the call again. So breaks that nest (a handler that
// reads keys itself, or a vector that points back into DOS) nest on the emulated stack,
// never on the host's. A native call of the run-time cannot be cut short; it runs the
// handler inside the call, once at a time: while that handler runs, native calls take no
// further break.
#include <algorithm>
#include <string>

#include "dos/clock.h"
#include "dos/dos_impl.h"
#include "dos/int21_rows.h"

namespace korvante::dos {

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
// Instructions a break handler may run inside a native DOS call before we give up on it,
// in slices between which the tick count is brought up to date.
constexpr uint64_t kNestedHandlerBudget = 50'000'000;
constexpr uint64_t kNestedHandlerSlice = 1'000'000;
constexpr uint32_t kMaxDollarString = 0x10000;
// The room of the line a console handle read takes (Enter included).
constexpr std::size_t kHandleLineRoom = 127;

// Ctrl-C, and Ctrl-Break as the BIOS stores it (0000h).
bool is_break(const Key& k) { return k.ascii == 0x03 || (k.ascii == 0 && k.scan == 0); }

void push_break_frame(machine::Cpu& cpu, machine::FarPtr back, machine::FarPtr handler) {
    auto& s = cpu.state;
    cpu.push16(machine::flags::image(s.flags));
    cpu.push16(back.segment);
    cpu.push16(back.offset);
    s.cs() = handler.segment;
    s.ip = handler.offset;
    s.set_flag(machine::flags::IF, false);
    s.set_flag(machine::flags::TF, false);
}

}  // namespace

void Dos::Impl::enter_break_handler(machine::Cpu& cpu) {
    if (break_returns.size() == kBreakReturnsKept) break_returns.erase(break_returns.begin());
    break_returns.push_back(cpu.state.sp());
    push_break_frame(cpu, break_return_stub, dos.vector(0x23));
}

void Dos::Impl::on_break_return(machine::Cpu& cpu) {
    auto& s = cpu.state;
    // Which break this return belongs to: the newest whose SP it meets, with IRET at the
    // SP of the break, with RETF two lower (the pushed flags word is left behind).
    bool far_return = false;
    for (auto it = break_returns.rbegin(); it != break_returns.rend(); ++it) {
        if (s.sp() != *it && s.sp() != uint16_t(*it - 2)) continue;
        far_return = s.sp() != *it;
        break_returns.erase(std::prev(it.base()), break_returns.end());
        break;
    }
    if (far_return) {
        cpu.pop16();
        // The handler's own carry asks DOS to end the program.
        if (s.flag(machine::flags::CF)) dos.terminate(0);
    }
    // The handler let the program go on: the DOS call starts again.
    s.cs() = int21_stub.segment;
    s.ip = int21_stub.offset;
}

void Dos::Impl::run_break_handler_now() {
    auto& cpu = dos.machine_.cpu;
    auto& s = cpu.state;
    const machine::CpuState saved = s;
    push_break_frame(cpu, native_break_return_stub, dos.vector(0x23));
    struct Running {
        Impl& impl;
        explicit Running(Impl& i) : impl(i) {
            impl.native_break_running = true;
            impl.native_break_returned = false;
        }
        ~Running() { impl.native_break_running = false; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(*this);
    for (uint64_t done = 0; !native_break_returned && done < kNestedHandlerBudget;
         done += kNestedHandlerSlice) {
        const machine::StopReason why = cpu.run(kNestedHandlerSlice);
        if (why == machine::StopReason::Fault || why == machine::StopReason::Halted) break;
        dos.bios_->refresh_tick_count();
    }
    // A handler that returns with RETF leaves the pushed flags word behind, and its own
    // carry set asks DOS to end the program.
    const bool end = native_break_returned && s.sp() == uint16_t(saved.regs[machine::SP] - 2) &&
                     s.flag(machine::flags::CF);
    s = saved;
    if (end) dos.terminate(0);
}

Interruptible<Done> Dos::Impl::on_break(Caller caller) {
    if (caller == Caller::Module) return kInterrupted;
    run_break_handler_now();
    return kDone;
}

Interruptible<Done> Dos::Impl::break_check(Caller caller) {
    if (!checks_break(caller, true)) return kDone;
    const std::optional<Key> next = dos.console_.peek_key();
    if (!next || !is_break(*next)) return kDone;
    dos.console_.wait_key();
    return on_break(caller);
}

Interruptible<uint8_t> Dos::Impl::read_char(Caller caller, bool check_break) {
    while (true) {
        if (pending_scan) {
            const uint8_t scan = *pending_scan;
            pending_scan.reset();
            return scan;
        }
        dos.console_.present();
        const Key k = dos.console_.wait_key();
        if (checks_break(caller, check_break) && is_break(k)) {
            if (on_break(caller).interrupted()) return kInterrupted;
            continue;
        }
        if (k.ascii == 0) pending_scan = k.scan;
        return k.ascii;
    }
}

// A native call is never cut short, so the break checks have no outcome to look at.
void Dos::idle(std::chrono::milliseconds duration) {
    (void)impl_->break_check(Caller::Native);
    Clock& clock = bios_->clock();
    if (clock.fixed())
        clock.sleep(duration);
    else
        console_.idle(duration);
    (void)impl_->break_check(Caller::Native);
}

std::optional<uint8_t> Dos::Impl::direct_input() {
    if (pending_scan) {
        const uint8_t scan = *pending_scan;
        pending_scan.reset();
        return scan;
    }
    if (!dos.bios_->poll_key()) return std::nullopt;
    const Key k = dos.console_.wait_key();
    if (k.ascii == 0) pending_scan = k.scan;
    return k.ascii;
}

Interruptible<Done> Dos::Impl::output_char(Caller caller, uint8_t character, bool check_break) {
    if (check_break && break_check(caller).interrupted()) return kInterrupted;
    dos.bios_->teletype(character);
    return kDone;
}

Interruptible<Done> Dos::Impl::write_dollar_string(Caller caller, uint16_t segment,
                                                   uint16_t offset) {
    if (break_check(caller).interrupted()) return kInterrupted;
    const auto& m = dos.machine_.memory;
    // A string without its "$" ends at the end of the segment.
    for (uint32_t i = 0; i < kMaxDollarString; ++i) {
        const uint8_t c = m.read8(segment, uint16_t(offset + i));
        if (c == '$') break;
        dos.bios_->teletype(c);
    }
    return kDone;
}

Interruptible<std::string> Dos::Impl::read_line(Caller caller, std::size_t room) {
    std::string line;
    if (room == 0) return line;
    while (true) {
        const Interruptible<uint8_t> c = read_char(caller, true);
        if (c.interrupted()) return kInterrupted;
        if (c.value() == 0) {
            // The extended key's scan code: not for a line.
            if (read_char(caller, false).interrupted()) return kInterrupted;
            continue;
        }
        if (c.value() == kEnter) break;
        if (c.value() == kBackspace) {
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
        line += char(c.value());
        dos.bios_->teletype(c.value());
    }
    dos.bios_->teletype(kEnter);
    return line;
}

Interruptible<uint16_t> Dos::Impl::buffered_input(Caller caller, uint16_t segment,
                                                  uint16_t offset) {
    auto& m = dos.machine_.memory;
    const uint8_t room = m.read8(segment, offset);
    if (room == 0) return uint16_t(0);
    const Interruptible<std::string> typed = read_line(caller, room);
    if (typed.interrupted()) return kInterrupted;
    const std::string& line = typed.value();
    m.write8(segment, uint16_t(offset + 1), uint8_t(line.size()));
    m.write_text(segment, uint16_t(offset + 2), line);
    m.write8(segment, uint16_t(offset + 2 + line.size()), kEnter);
    return uint16_t(line.size());
}

Interruptible<Done> Dos::Impl::console_handle_line(Caller caller) {
    const Interruptible<std::string> typed = read_line(caller, kHandleLineRoom);
    if (typed.interrupted()) return kInterrupted;
    dos.bios_->teletype(kLineFeed);
    console_line += typed.value();
    console_line += "\r\n";
    return kDone;
}

Interruptible<uint8_t> Dos::Impl::flush_and_read(Caller caller, uint8_t function) {
    dos.console_.flush_keys();
    pending_scan.reset();
    console_line.clear();
    switch (function) {
    case 0x01: {
        const Interruptible<uint8_t> c = read_char(caller, true);
        if (!c.interrupted() && c.value()) dos.bios_->teletype(c.value());
        return c;
    }
    case 0x06:
        return direct_input().value_or(0);
    case 0x07:
        return read_char(caller, false);
    case 0x08:
        return read_char(caller, true);
    default:
        return uint8_t(0);
    }
}

std::span<const Dos::Impl::Int21Row> Dos::Impl::console_rows() {
    using namespace int21;
    using machine::Cpu;
    using machine::flags::ZF;
    static constexpr Int21Row kRows[] = {
    {0x01, [](Dos::Impl& d, Cpu& cpu) {
         const auto c = d.read_char(Caller::Module, true);
         if (!c.interrupted() && c.value()) d.dos.bios().teletype(c.value());
         return put_char(cpu, c);
     }},
    {0x02, [](Dos::Impl& d, Cpu& cpu) {
         if (d.output_char(Caller::Module, cpu.state.dl(), true).interrupted()) return CallEnd(kInterrupted);
         cpu.state.set_al(cpu.state.dl());
         return CallEnd(kDone);
     }},
    {0x06, [](Dos::Impl& d, Cpu& cpu) {
         if (cpu.state.dl() != 0xFF) {
             (void)d.output_char(Caller::Module, cpu.state.dl(), false);  // no break check
             cpu.state.set_al(cpu.state.dl());
             return CallEnd(kDone);
         }
         const auto c = d.direct_input();
         set_caller_flag(cpu, ZF, !c);
         cpu.state.set_al(c.value_or(0));
         return CallEnd(kDone);
     }},
    {0x07, [](Dos::Impl& d, Cpu& cpu) { return put_char(cpu, d.read_char(Caller::Module, false)); }},
    {0x08, [](Dos::Impl& d, Cpu& cpu) { return put_char(cpu, d.read_char(Caller::Module, true)); }},
    {0x09, [](Dos::Impl& d, Cpu& cpu) {
         if (d.write_dollar_string(Caller::Module, cpu.state.ds(), cpu.state.dx()).interrupted())
             return CallEnd(kInterrupted);
         cpu.state.set_al('$');
         return CallEnd(kDone);
     }},
    {0x0A, [](Dos::Impl& d, Cpu& cpu) {
         const auto line = d.buffered_input(Caller::Module, cpu.state.ds(), cpu.state.dx());
         return line.interrupted() ? CallEnd(kInterrupted) : CallEnd(kDone);
     }},
    {0x0B, [](Dos::Impl& d, Cpu& cpu) {
         if (d.break_check(Caller::Module).interrupted()) return CallEnd(kInterrupted);
         cpu.state.set_al(d.pending_scan || d.dos.bios().poll_key() ? 0xFF : 0x00);
         return CallEnd(kDone);
     }},
    {0x0C, [](Dos::Impl& d, Cpu& cpu) {
         Dos& dos = d.dos;
         auto& s = cpu.state;
         const uint8_t function = s.al();
         if (function == 0x06 && s.dl() != 0xFF) {
             dos.console().flush_keys();
             (void)d.output_char(Caller::Module, s.dl(), false);  // no break check
             return CallEnd(kDone);
         }
         if (function == 0x0A) {
             dos.console().flush_keys();
             d.pending_scan.reset();
             const auto line = d.buffered_input(Caller::Module, s.ds(), s.dx());
             return line.interrupted() ? CallEnd(kInterrupted) : CallEnd(kDone);
         }
         const auto c = d.flush_and_read(Caller::Module, function);
         if (c.interrupted()) return CallEnd(kInterrupted);
         if (function == 0x06) set_caller_flag(cpu, ZF, c.value() == 0);
         return put_char(cpu, c);
     }},
    };
    return kRows;
}

}  // namespace korvante::dos
