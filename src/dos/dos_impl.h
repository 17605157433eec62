#pragma once
// The private state of Dos, shared by the files that implement it (dos.cpp, the console
// functions, the interrupt handlers).

#include <sys/stat.h>

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dos/directory_search.h"
#include "dos/dos.h"
#include "dos/drive_map.h"
#include "dos/file_table.h"
#include "dos/find_block.h"
#include "dos/memory_arena.h"

namespace korvante::dos {

// Who called a DOS function: the run-time's C++ code, or module code through INT 21h.
// They differ only in how a Ctrl-C reaches the break handler.
enum class Caller : uint8_t { Native, Module };

// How a console function that checks for Ctrl-C ends: with its value, or cut short by a
// break. Only calls of module code are cut short; INT 21h then gives the caller its
// registers back, starts module code's break handler on the CPU, and the call starts
// again when the handler returns. A native call takes its break inside the call and
// always ends with its value.
struct Interrupted {};
inline constexpr Interrupted kInterrupted{};
struct Done {};
inline constexpr Done kDone{};

template <class T>
class [[nodiscard]] Interruptible {
public:
    Interruptible(T value) : value_(std::move(value)) {}
    Interruptible(Interrupted) {}
    bool interrupted() const { return !value_.has_value(); }
    const T& value() const { return *value_; }  // only when not interrupted

private:
    std::optional<T> value_;
};

// What an INT 21h row comes to.
using CallEnd = Interruptible<Done>;

class Dos::Impl {
public:
    Impl(Dos& dos);

    Dos& dos;
    DriveMap drives;
    FileTable files;
    MemoryArena arena;
    uint16_t country = 1;
    machine::FarPtr disk_transfer_area;
    SearchDirectories searches;

    // The scan code of an extended key whose 00h DOS 06h/08h already delivered.
    std::optional<uint8_t> pending_scan;
    // What the console has typed for handle reads and not yet handed over.
    std::string console_line;

    // ROM stubs, made once.
    bool stubs_made = false;
    machine::FarPtr int21_stub;
    machine::FarPtr break_return_stub;
    machine::FarPtr native_break_return_stub;
    machine::FarPtr case_map_stub;
    bool vectors_made = false;
    machine::FarPtr iret_stub, int10_stub, int11_stub, int12_stub, int16_stub, int1a_stub,
        int20_stub, int23_stub, int24_stub;

    // The SP that module code's break handlers return to (with IRET; RETF leaves the
    // flags word and so SP two lower), newest last, for the breaks not yet returned from.
    // Handlers that never return leave theirs behind; the oldest are dropped.
    static constexpr std::size_t kBreakReturnsKept = 32;
    std::vector<uint16_t> break_returns;
    // Set while a break handler runs inside a native DOS call; the native calls it makes
    // take no further break.
    bool native_break_running = false;
    bool native_break_returned = false;

    void make_stubs();
    void install_vectors();

    // Console functions with the break check of DOS.
    Interruptible<uint8_t> read_char(Caller caller, bool check_break);  // 07h, 08h
    std::optional<uint8_t> direct_input();                              // 06h, DL = FFh
    Interruptible<Done> output_char(Caller caller, uint8_t character, bool check_break);  // 02h, 06h
    Interruptible<Done> write_dollar_string(Caller caller, uint16_t segment, uint16_t offset);
    Interruptible<uint8_t> flush_and_read(Caller caller, uint8_t function);
    // 0Ah into the buffer at segment:offset; returns the length of the line.
    Interruptible<uint16_t> buffered_input(Caller caller, uint16_t segment, uint16_t offset);
    // The line a console handle read hands over, kept in console_line with CR LF.
    Interruptible<Done> console_handle_line(Caller caller);
    // Reads one edited line of at most room - 1 characters; Enter ends it and is echoed.
    Interruptible<std::string> read_line(Caller caller, std::size_t room);
    // Takes a Ctrl-C that waits in the keyboard, if there is one.
    Interruptible<Done> break_check(Caller caller);
    // What a Ctrl-C a call has taken comes to; for a native call the handler has run.
    Interruptible<Done> on_break(Caller caller);
    // Whether the call looks for Ctrl-C at all.
    bool checks_break(Caller caller, bool check_break) const {
        return check_break && !(caller == Caller::Native && native_break_running);
    }
    // Starts the break handler on the CPU for module code's call, over the caller's
    // registers as INT 21h received them.
    void enter_break_handler(machine::Cpu& cpu);
    // Runs the break handler at once, inside a native call; a handler that returns with
    // RETF and the carry set ends the program as DOS does.
    void run_break_handler_now();
    // Module code's break handler came back to its return stub.
    void on_break_return(machine::Cpu& cpu);

    // Handle transfers; count bytes between the handle and emulated memory.
    Interruptible<Result<uint16_t>> read(uint16_t handle, uint16_t segment, uint16_t offset,
                                         uint16_t count, Caller caller);
    Result<uint16_t> write(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
    // Searches: fills the find block with the next entry the search finds; 12h when none.
    uint16_t search_on(SearchState state);
    // The emulated date and time, as a file's stamp.
    FileStamp stamp_now();
    Result<uint16_t> open_device(DeviceKind device);
    // A host file opened for a handle, with its open lock (dos/open_locks.h); a file that
    // another session has is refused with error 20h and a line on stderr naming it.
    Result<uint16_t> add_file(int fd, AccessMode access, OpenLock how,
                              const std::filesystem::path& host);
    // What a call that opens or creates a file does with the name it resolved.
    struct OpenPlan {
        uint8_t access = 2;           // 0 read, 1 write, 2 both
        bool open_existing = false;   // a file that is there is opened...
        bool replace_existing = false;  // ...or emptied; neither: 50h
        bool create_missing = false;  // a file that is not there is made; else 02h
        uint16_t attributes = 0;      // of a file made
        // Sharing mode deny-none (40h): other sessions may have the file too.
        bool deny_none = false;
    };
    // 1 opened, 2 created, 3 replaced, as 6Ch reports it.
    Result<uint16_t> open_planned(const ResolvedPath& where, const OpenPlan& plan,
                                  uint16_t& taken);
    // A file refused for its hard links: its notice, once.
    void notice_hard_link(const ResolvedPath& where);
    uint32_t unique_names = 0;  // how many names 5Ah has tried
    // The host files whose refusal (20h) has been reported on standard error: once each,
    // however often a program tries again.
    std::set<std::string> reported_in_use;
    // The line on stderr that names a file another session has (error 20h), once.
    void report_in_use(const std::filesystem::path& host);
    void note_handle(uint16_t handle, bool open);

    // The interrupt handlers. INT 21h dispatches through one table by AH, made from the
    // rows of each family of functions; a family's rows are in the file of the methods
    // they call (the rows' helpers are in int21_rows.h).
    using Handler = CallEnd (*)(Impl&, machine::Cpu&);
    struct Int21Row {
        uint8_t number;  // AH
        Handler handler;
    };
    static std::span<const Int21Row> console_rows();        // dos_console.cpp: 01h-0Ch
    static std::span<const Int21Row> search_rows();         // find.cpp: the DTA, 4Eh, 4Fh
    static std::span<const Int21Row> entry_rows();          // dos_entries.cpp: names, directories
    static std::span<const Int21Row> handle_rows();         // dos.cpp: files, handles, drives
    static std::span<const Int21Row> process_rows();        // dos_process.cpp: memory, vectors
    static std::span<const Int21Row> clock_country_rows();  // dos_clock_country.cpp
    static const std::array<Handler, 256>& function_table();
    void int21(machine::Cpu& cpu);
    void int10(machine::Cpu& cpu);
    void int16(machine::Cpu& cpu);
    void int1a(machine::Cpu& cpu);
};

// DOS's read-only attribute: a file nobody may write, or we may not. The second form is
// for a caller that has the file's status already.
bool read_only(const std::filesystem::path& host);
bool read_only(const std::filesystem::path& host, const struct stat& status);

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
