/*
 * Implements DOS services on top of Bios and the machine's memory. Console output goes through
 * bios_->teletype and key input through bios_->read_key, while interrupt vectors are read and
 * written directly in the table at segment 0. Memory-block, file and disk calls touch no state and
 * answer with fixed results.
 */
#include "dos/dos.h"

namespace korvante::dos {

class Dos::Impl {};

// Bios gets the member settings_, since the parameter has already been moved from.
Dos::Dos(machine::Machine& machine, Console& console, Settings settings)
    : machine_(machine), console_(console), settings_(std::move(settings)), rom_(machine.cpu),
      bios_(std::make_unique<Bios>(machine, console, settings_)), impl_(std::make_unique<Impl>()) {}
// Defined where Impl is complete, which unique_ptr needs to delete it.
Dos::~Dos() = default;

void Dos::start_program(uint16_t psp_segment) {
    psp_segment_ = psp_segment;
    bios_->install();
}
void Dos::terminate(uint8_t exit_code) {
    // Flushed before the throw, which leaves this function at once.
    if (settings_.printer) settings_.printer->flush();
    throw ProgramExit{exit_code};
}
// Each vector takes four bytes, offset word first: 21h has its offset at 0084h and its segment at
// 0086h.
void Dos::set_vector(uint8_t number, machine::FarPtr handler) {
    machine_.memory.write16(0, uint16_t(number * 4), handler.offset);
    machine_.memory.write16(0, uint16_t(number * 4 + 2), handler.segment);
}
machine::FarPtr Dos::vector(uint8_t number) const {
    return {machine_.memory.read16(0, uint16_t(number * 4 + 2)),
            machine_.memory.read16(0, uint16_t(number * 4))};
}
Result<uint16_t> Dos::allocate(uint16_t) { return {0, err::kInsufficientMemory}; }
uint16_t Dos::free_block(uint16_t) { return err::kInvalidBlock; }
Result<uint16_t> Dos::resize_block(uint16_t, uint16_t) { return {0, 0}; }
Result<uint16_t> Dos::create_file(std::string_view, uint16_t) { return {0, err::kAccessDenied}; }
Result<uint16_t> Dos::open_file(std::string_view, uint8_t) { return {0, err::kFileNotFound}; }
uint16_t Dos::close_handle(uint16_t) { return err::kInvalidHandle; }
Result<uint16_t> Dos::read_handle(uint16_t, uint16_t, uint16_t, uint16_t) {
    return {0, err::kInvalidHandle};
}
Result<uint16_t> Dos::write_handle(uint16_t, uint16_t, uint16_t, uint16_t) {
    return {0, err::kInvalidHandle};
}
Result<uint32_t> Dos::seek_handle(uint16_t, uint8_t, int32_t) { return {0, err::kInvalidHandle}; }
Result<DiskSpace> Dos::disk_space(uint8_t) { return {{}, err::kInvalidDrive}; }
std::optional<uint8_t> Dos::direct_console_input() { return std::nullopt; }
void Dos::direct_console_output(uint8_t character) { bios_->teletype(character); }
uint8_t Dos::read_char_no_echo() { return bios_->read_key().ascii; }
void Dos::write_dollar_string(uint16_t segment, uint16_t offset) {
    // The offset wraps within the segment, and the count ends the loop after 64 KB when no '$'
    // turns up.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint8_t c = machine_.memory.read8(segment, uint16_t(offset + i));
        if (c == '$') break;
        bios_->teletype(c);
    }
}
uint8_t Dos::flush_and_read(uint8_t) { return read_char_no_echo(); }
TimeOfDay Dos::time_of_day() { return {}; }
bool Dos::set_time_of_day(TimeOfDay) { return true; }
Result<CountryBuffer> Dos::country_info() {
    CountryBuffer b{};
    b[2] = '$';
    b[7] = ',';
    b[9] = '.';
    return {b, 0};
}

}  // namespace korvante::dos
