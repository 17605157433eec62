// INT 21h for module code: registers in, registers and the carry flag out. The work is
// the Dos methods' and the console functions'; this file only moves values.
#include <array>
#include <string>

#include "dos/country.h"
#include "dos/dos_impl.h"

namespace korvante::dos {

namespace {

using machine::Cpu;
using machine::flags::CF;
using machine::flags::ZF;

constexpr std::size_t kMaxAsciiz = 128;

// A DOS name in memory ends at its zero byte; a name that runs on has none.
std::optional<std::string> read_asciiz(const machine::Memory& m, uint16_t segment,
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
CallEnd finish(Cpu& cpu, uint16_t error, uint16_t value) {
    set_caller_flag(cpu, CF, error != 0);
    cpu.state.ax() = error ? error : value;
    return kDone;
}

// A row whose DOS name is at DS:DX and whose outcome is an error number alone.
template <class Function>
CallEnd on_name(Cpu& cpu, Function function) {
    const auto name = read_asciiz(cpu.memory(), cpu.state.ds(), cpu.state.dx());
    if (!name) return finish(cpu, err::kPathNotFound, 0);
    return finish(cpu, function(*name), cpu.state.ax());
}

CallEnd put_char(Cpu& cpu, const Interruptible<uint8_t>& c) {
    if (c.interrupted()) return kInterrupted;
    cpu.state.set_al(c.value());
    return kDone;
}

}  // namespace

const std::array<Dos::Impl::Handler, 256>& Dos::Impl::function_table() {
    struct Function {
        uint8_t number;
        Handler handler;
    };
    static const Function kFunctions[] = {
    {0x00, [](Dos::Impl& d, Cpu&) -> CallEnd { d.dos.terminate(0); }},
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
    {0x0E, [](Dos::Impl& d, Cpu& cpu) {
         if (cpu.state.dl() < 26) d.drives.select(char('A' + cpu.state.dl()));
         cpu.state.set_al(26);
         return CallEnd(kDone);
     }},
    {0x19, [](Dos::Impl& d, Cpu& cpu) {
         cpu.state.set_al(uint8_t(d.drives.current_drive() - 'A'));
         return CallEnd(kDone);
     }},
    {0x1A, [](Dos::Impl& d, Cpu& cpu) {
         d.dos.set_disk_transfer_area({cpu.state.ds(), cpu.state.dx()});
         return CallEnd(kDone);
     }},
    {0x25, [](Dos::Impl& d, Cpu& cpu) {
         d.dos.set_vector(cpu.state.al(), {cpu.state.ds(), cpu.state.dx()});
         return CallEnd(kDone);
     }},
    {0x2A, [](Dos::Impl& d, Cpu& cpu) {
         const DosDate date = d.dos.date();
         cpu.state.set_al(date.day_of_week);
         cpu.state.cx() = date.year;
         cpu.state.set_dh(date.month);
         cpu.state.set_dl(date.day);
         return CallEnd(kDone);
     }},
    {0x2B, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         s.set_al(d.dos.set_date(s.cx(), s.dh(), s.dl()) ? 0x00 : 0xFF);
         return CallEnd(kDone);
     }},
    {0x2C, [](Dos::Impl& d, Cpu& cpu) {
         const TimeOfDay t = d.dos.time_of_day();
         cpu.state.set_ch(t.hour);
         cpu.state.set_cl(t.minute);
         cpu.state.set_dh(t.second);
         cpu.state.set_dl(t.hundredths);
         return CallEnd(kDone);
     }},
    {0x2D, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const bool ok = d.dos.set_time_of_day({s.ch(), s.cl(), s.dh(), s.dl()});
         s.set_al(ok ? 0x00 : 0xFF);
         return CallEnd(kDone);
     }},
    {0x2F, [](Dos::Impl& d, Cpu& cpu) {
         const machine::FarPtr dta = d.dos.disk_transfer_area();
         cpu.state.es() = dta.segment;
         cpu.state.bx() = dta.offset;
         return CallEnd(kDone);
     }},
    {0x30, [](Dos::Impl&, Cpu& cpu) {
         cpu.state.ax() = 0x1E03;  // 3.30: major in AL, minor in AH
         cpu.state.bx() = 0;
         cpu.state.cx() = 0;
         return CallEnd(kDone);
     }},
    {0x35, [](Dos::Impl& d, Cpu& cpu) {
         const machine::FarPtr v = d.dos.vector(cpu.state.al());
         cpu.state.es() = v.segment;
         cpu.state.bx() = v.offset;
         return CallEnd(kDone);
     }},
    {0x36, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.dos.disk_space(s.dl());
         if (!r.ok()) {
             s.ax() = 0xFFFF;
             return CallEnd(kDone);
         }
         s.ax() = r.value.sectors_per_cluster;
         s.bx() = r.value.available_clusters;
         s.cx() = r.value.bytes_per_sector;
         s.dx() = r.value.total_clusters;
         return CallEnd(kDone);
     }},
    {0x38, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const uint16_t code = s.al() == 0 ? d.country : s.al() == 0xFF ? s.bx() : s.al();
         const Country* c = find_country(code);
         if (!c) return finish(cpu, err::kFileNotFound, 0);
         if (s.dx() == 0xFFFF) {  // DOS 3.3: set the current country
             d.country = code;
             return finish(cpu, 0, s.ax());
         }
         const auto b = build_country_buffer(*c, d.dos.settings().dos2_country_layout,
                                             d.case_map_stub.segment, d.case_map_stub.offset);
         cpu.memory().write_block(s.ds(), s.dx(), b);
         s.bx() = c->code;
         return finish(cpu, 0, s.ax());
     }},
    {0x39, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.make_directory(name); });
     }},
    {0x3A, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.remove_directory(name); });
     }},
    {0x3B, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.change_directory(name); });
     }},
    {0x3C, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto name = read_asciiz(cpu.memory(), s.ds(), s.dx());
         if (!name) return finish(cpu, err::kPathNotFound, 0);
         const auto r = d.dos.create_file(*name, s.cx());
         return finish(cpu, r.error, r.value);
     }},
    {0x3D, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto name = read_asciiz(cpu.memory(), s.ds(), s.dx());
         if (!name) return finish(cpu, err::kPathNotFound, 0);
         const auto r = d.dos.open_file(*name, s.al());
         return finish(cpu, r.error, r.value);
     }},
    {0x3E, [](Dos::Impl& d, Cpu& cpu) {
         return finish(cpu, d.dos.close_handle(cpu.state.bx()), cpu.state.ax());
     }},
    {0x3F, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.read(s.bx(), s.ds(), s.dx(), s.cx(), Caller::Module);
         if (r.interrupted()) return CallEnd(kInterrupted);
         return finish(cpu, r.value().error, r.value().value);
     }},
    {0x40, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.write(s.bx(), s.ds(), s.dx(), s.cx());
         return finish(cpu, r.error, r.value);
     }},
    {0x42, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto distance = int32_t(uint32_t(s.cx()) << 16 | s.dx());
         const auto r = d.dos.seek_handle(s.bx(), s.al(), distance);
         const CallEnd end = finish(cpu, r.error, uint16_t(r.value));
         if (r.ok()) s.dx() = uint16_t(r.value >> 16);
         return end;
     }},
    {0x41, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.delete_file(name); });
     }},
    {0x43, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         if (s.al() == 0x01)
             return on_name(cpu, [&](const std::string& name) {
                 return d.dos.set_file_attributes(name, s.cx());
             });
         if (s.al() != 0x00) return finish(cpu, err::kInvalidFunction, 0);
         const auto name = read_asciiz(cpu.memory(), s.ds(), s.dx());
         if (!name) return finish(cpu, err::kPathNotFound, 0);
         const auto r = d.dos.file_attributes(*name);
         if (r.ok()) s.cx() = r.value;
         return finish(cpu, r.error, r.value);
     }},
    {0x47, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.dos.current_directory(s.dl());
         if (r.ok()) {
             cpu.memory().write_text(s.ds(), s.si(), r.value);
             cpu.memory().write8(s.ds(), uint16_t(s.si() + r.value.size()), 0);
         }
         return finish(cpu, r.error, 0x0100);
     }},
    {0x48, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.dos.allocate(s.bx());
         if (!r.ok() && r.error == err::kInsufficientMemory) s.bx() = r.value;
         return finish(cpu, r.error, r.value);
     }},
    {0x49, [](Dos::Impl& d, Cpu& cpu) {
         return finish(cpu, d.dos.free_block(cpu.state.es()), cpu.state.ax());
     }},
    {0x4A, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.dos.resize_block(s.es(), s.bx());
         if (!r.ok() && r.error == err::kInsufficientMemory) s.bx() = r.value;
         return finish(cpu, r.error, s.ax());
     }},
    {0x4C, [](Dos::Impl& d, Cpu& cpu) -> CallEnd { d.dos.terminate(cpu.state.al()); }},
    {0x4E, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) {
             return d.dos.find_first(name, cpu.state.cx());
         });
     }},
    {0x4F, [](Dos::Impl& d, Cpu& cpu) { return finish(cpu, d.dos.find_next(), 0); }},
    {0x51, [](Dos::Impl& d, Cpu& cpu) {
         cpu.state.bx() = d.dos.psp_segment();
         return CallEnd(kDone);
     }},
    {0x56, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto to = read_asciiz(cpu.memory(), s.es(), s.di());
         return on_name(cpu, [&](const std::string& from) {
             return to ? d.dos.rename_file(from, *to) : err::kPathNotFound;
         });
     }},
    {0x57, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         if (s.al() == 0x01)
             return finish(cpu, d.dos.set_file_stamp(s.bx(), {s.cx(), s.dx()}), s.ax());
         if (s.al() != 0x00) return finish(cpu, err::kInvalidFunction, 0);
         const auto r = d.dos.file_stamp(s.bx());
         if (r.ok()) {
             s.cx() = r.value.time;
             s.dx() = r.value.date;
         }
         return finish(cpu, r.error, s.ax());
     }},
    {0x5A, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto directory = read_asciiz(cpu.memory(), s.ds(), s.dx());
         if (!directory) return finish(cpu, err::kPathNotFound, 0);
         std::string name;
         const auto r = d.dos.create_unique_file(*directory, s.cx(), name);
         if (r.ok()) {  // the caller's buffer gets the name the file was made as
             cpu.memory().write_text(s.ds(), s.dx(), name);
             cpu.memory().write8(s.ds(), uint16_t(s.dx() + name.size()), 0);
         }
         return finish(cpu, r.error, r.value);
     }},
    {0x5B, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto name = read_asciiz(cpu.memory(), s.ds(), s.dx());
         if (!name) return finish(cpu, err::kPathNotFound, 0);
         const auto r = d.dos.create_new_file(*name, s.cx());
         return finish(cpu, r.error, r.value);
     }},
    {0x6C, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         if (s.al() != 0x00) return finish(cpu, err::kInvalidFunction, 0);
         const auto name = read_asciiz(cpu.memory(), s.ds(), s.si());
         if (!name) return finish(cpu, err::kPathNotFound, 0);
         uint16_t taken = 0;
         const auto r = d.dos.extended_open(*name, s.bx(), s.cx(), s.dx(), taken);
         if (r.ok()) s.cx() = taken;
         return finish(cpu, r.error, r.value);
     }},
    {0x62, [](Dos::Impl& d, Cpu& cpu) {
         cpu.state.bx() = d.dos.psp_segment();
         return CallEnd(kDone);
     }},
};

    static const std::array<Handler, 256> table = [] {
        std::array<Handler, 256> t{};
        for (const Function& f : kFunctions) t[f.number] = f.handler;
        return t;
    }();
    return table;
}

void Dos::Impl::int21(Cpu& cpu) {
    const Handler handler = function_table()[cpu.state.ah()];
    if (!handler) {
        (void)finish(cpu, err::kInvalidFunction, 0);
        return;
    }
    // A call that a break cuts short changes nothing the caller sees, whatever its row
    // did before: the registers and the flags word the stub's IRET returns go back as
    // INT 21h received them, and the break handler starts over them.
    const machine::CpuState caller = cpu.state;
    const uint16_t flags_at = uint16_t(caller.regs[machine::SP] + 4);
    const uint16_t caller_flags = cpu.memory().read16(caller.sregs[machine::SS], flags_at);
    if (!handler(*this, cpu).interrupted()) return;
    cpu.state = caller;
    cpu.memory().write16(caller.sregs[machine::SS], flags_at, caller_flags);
    enter_break_handler(cpu);
}

}  // namespace korvante::dos
