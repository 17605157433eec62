/*
 * Builds the two structures a DOS program finds at its start, the environment as a byte string and
 * the PSP directly in emulated memory, and later updates the PSP's handle table as handles open
 * and close.
 */
#include "dos/process_block.h"

namespace korvante::dos {

std::string program_name(const Settings& settings) {
    return std::string(1, settings.current_drive) + ":\\KORVANTE.EXE";
}

std::string environment_block(const Settings& settings, std::size_t max_bytes) {
    const std::string comspec = std::string("COMSPEC=") + settings.current_drive + ":\\COMMAND.COM";
    const std::string name = program_name(settings);
    // COMSPEC, its zero, the closing zero, the word 0001h, the name and its zero.
    const std::size_t fixed = comspec.size() + 1 + 1 + 2 + name.size() + 1;
    std::string block;
    if (settings.path_value) {
        std::string path = "PATH=" + *settings.path_value;
        // For drive C the fixed part is 22 + 1 + 1 + 2 + 15 + 1 = 42 bytes, so a limit of 60
        // leaves 17 for "PATH=" and its value, plus the zero.
        if (fixed + path.size() + 1 > max_bytes)
            path.resize(max_bytes > fixed + 1 ? max_bytes - fixed - 1 : 0);
        // Anything shorter than "PATH=" itself is dropped, so no clipped variable name gets into
        // the block.
        if (path.size() >= 5) {
            block += path;
            block += '\0';
        }
    }
    block += comspec;
    block += '\0';
    block += '\0';
    // Low byte first, this and the next zero form the word 0001h.
    block += '\x01';
    block += '\0';
    block += name;
    block += '\0';
    return block;
}

void write_psp(machine::Memory& memory, uint16_t segment, const PspFields& f) {
    // Clearing comes first, as fields not written below, such as the FCB drive bytes, rely on
    // being zero.
    memory.fill(segment, 0, psp::kSize, 0);
    memory.write8(segment, psp::kInt20, 0xCD);
    memory.write8(segment, psp::kInt20 + 1, 0x20);
    memory.write16(segment, psp::kMemoryTop, f.memory_top);
    // Stores the offset word first and the segment after it, the order in which the CPU loads a
    // far pointer.
    auto far = [&](uint16_t at, uint32_t value) {
        memory.write16(segment, at, uint16_t(value));
        memory.write16(segment, uint16_t(at + 2), uint16_t(value >> 16));
    };
    far(psp::kTerminateVector, f.terminate_vector);
    far(psp::kBreakVector, f.break_vector);
    far(psp::kCriticalVector, f.critical_vector);
    // The program is its own parent, so the chain of PSPs ends here.
    memory.write16(segment, psp::kParent, segment);
    // The standard handles as DOS numbers its system files: AUX 0, CON 1, PRN 2.
    static constexpr uint8_t kStandard[] = {1, 1, 1, 0, 2};
    memory.fill(segment, psp::kHandleTable, psp::kHandleTableSize, psp::kHandleFree);
    for (uint16_t i = 0; i < sizeof kStandard; ++i)
        memory.write8(segment, uint16_t(psp::kHandleTable + i), kStandard[i]);
    memory.write16(segment, psp::kEnvironment, f.environment);
    memory.write16(segment, psp::kHandleCount, psp::kHandleTableSize);
    far(psp::kHandleTablePtr, (uint32_t(segment) << 16) | psp::kHandleTable);
    memory.write8(segment, psp::kDosEntry, 0xCD);
    memory.write8(segment, psp::kDosEntry + 1, 0x21);
    // CBh is a far return, so a far call to offset 50h runs INT 21h and comes back to its caller.
    memory.write8(segment, psp::kDosEntry + 2, 0xCB);
    memory.fill(segment, psp::kFcb1 + 1, 11, ' ');
    memory.fill(segment, psp::kFcb2 + 1, 11, ' ');
    memory.write8(segment, psp::kCommandTail, 0);
    memory.write8(segment, psp::kCommandTail + 1, 0x0D);
}

// An open handle is entered under its own number: handle 7 writes 7 at 18h + 7 = 1Fh. Segment 0
// and handles from 20 up are ignored.
void set_psp_handle(machine::Memory& memory, uint16_t segment, uint16_t handle, bool open) {
    if (segment == 0 || handle >= psp::kHandleTableSize) return;
    memory.write8(segment, uint16_t(psp::kHandleTable + handle),
                  open ? uint8_t(handle) : psp::kHandleFree);
}

}  // namespace korvante::dos
