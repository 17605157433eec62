// INT 21h for module code: one flat table of the DOS functions by AH, made from the rows
// of each family (int21_rows.h), and the dispatch that calls a row and undoes a call that
// a break cuts short.
#include <array>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <stdexcept>

#include "dos/dos_impl.h"
#include "dos/int21_rows.h"

namespace korvante::dos {

const std::array<Dos::Impl::Handler, 256>& Dos::Impl::function_table() {
    static const std::array<Handler, 256> table = [] {
        std::array<Handler, 256> t{};
        for (const std::span<const Int21Row> family :
             {console_rows(), search_rows(), entry_rows(), handle_rows(), process_rows(),
              clock_country_rows()}) {
            for (const Int21Row& row : family) {
                if (t[row.number]) {
                    char message[48];
                    std::snprintf(message, sizeof message, "INT 21h function %02Xh has two rows",
                                  unsigned(row.number));
                    throw std::logic_error(message);
                }
                t[row.number] = row.handler;
            }
        }
        return t;
    }();
    return table;
}

void Dos::Impl::int21(machine::Cpu& cpu) {
    const Handler handler = function_table()[cpu.state.ah()];
    if (!handler) {
        (void)int21::finish(cpu, err::kInvalidFunction, 0);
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
