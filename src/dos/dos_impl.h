#pragma once
// The private state of Dos, shared by the files that implement it (dos.cpp, the console
// functions, the interrupt handlers).

#include <array>
#include <optional>
#include <string>

#include "dos/dos.h"
#include "dos/drive_map.h"
#include "dos/file_table.h"
#include "dos/memory_arena.h"

namespace korvante::dos {

// Who called a DOS function: the run-time's C++ code, or module code through INT 21h.
// They differ only in how a Ctrl-C reaches the break handler.
enum class Caller : uint8_t { Native, Module };

class Dos::Impl {
public:
    Impl(Dos& dos);

    Dos& dos;
    DriveMap drives;
    FileTable files;
    MemoryArena arena;
    uint16_t country = 1;

    // The scan code of an extended key whose 00h DOS 06h/08h already delivered.
    std::optional<uint8_t> pending_scan;
    // What the console has typed for handle reads and not yet handed over.
    std::string console_line;

    // ROM stubs, made once.
    bool stubs_made = false;
    machine::FarPtr int21_stub;
    machine::FarPtr break_return_stub;
    machine::FarPtr case_map_stub;
    bool vectors_made = false;
    machine::FarPtr iret_stub, int10_stub, int11_stub, int12_stub, int16_stub, int1a_stub,
        int20_stub, int23_stub, int24_stub;
    // SP at which a hooked break handler started by a module's DOS call returns.
    uint16_t break_return_sp = 0;

    void make_stubs();
    void install_vectors();

    // Console functions with the break check of DOS. They return none when a Ctrl-C was
    // handed to module code: the CPU now runs the module's INT 23h handler, and the DOS
    // call ends without results (it starts again when the handler returns).
    std::optional<uint8_t> read_char(Caller caller, bool check_break);  // 07h, 08h
    std::optional<uint8_t> direct_input(Caller caller);                  // 06h, DL = FFh
    bool output_char(Caller caller, uint8_t character, bool check_break);  // 02h, 06h
    bool write_dollar_string(Caller caller, uint16_t segment, uint16_t offset);
    std::optional<uint8_t> flush_and_read(Caller caller, uint8_t function);
    std::optional<uint16_t> buffered_input(Caller caller, uint16_t segment, uint16_t offset);
    // Takes a Ctrl-C that waits in the keyboard, if there is one; false when the call
    // must end because the module's break handler takes over.
    bool break_check(Caller caller);
    bool on_break(Caller caller);
    // Runs the break handler at once, inside this call; a handler that returns with RETF
    // and the carry set ends the program as DOS does.
    void run_break_handler_now();
    bool break_vector_is_native() const;

    // Handle transfers; count bytes between the handle and emulated memory.
    Result<uint16_t> read(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                          Caller caller);
    Result<uint16_t> write(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
    Result<uint16_t> open_device(DeviceKind device);
    Result<uint16_t> add_file(int fd, AccessMode access);
    void note_handle(uint16_t handle, bool open);

    // The interrupt handlers; INT 21h dispatches through a table by AH.
    using Handler = void (*)(Impl&, machine::Cpu&);
    static const std::array<Handler, 256>& function_table();
    void int21(machine::Cpu& cpu);
    void int10(machine::Cpu& cpu);
    void int16(machine::Cpu& cpu);
    void int1a(machine::Cpu& cpu);
};

// The flags word an interrupt handler returns to its caller lies on the stack, under the
// return address, until the stub's IRET pops it.
inline void set_caller_flag(machine::Cpu& cpu, uint16_t mask, bool on) {
    auto& s = cpu.state;
    const uint16_t at = uint16_t(s.sp() + 4);
    uint16_t flags = cpu.memory().read16(s.ss(), at);
    flags = uint16_t(on ? (flags | mask) : (flags & ~mask));
    cpu.memory().write16(s.ss(), at, flags);
}

}  // namespace korvante::dos
