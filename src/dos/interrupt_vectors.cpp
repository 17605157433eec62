// The interrupt table of the emulated PC: every vector points at a ROM stub, so module
// code reaches BIOS and DOS as on a PC and can still hook any vector itself.
#include "dos/bios_data_area.h"
#include "dos/dos_impl.h"

namespace korvante::dos {

namespace {

using Exit = machine::RomStubs::Exit;

// Upper case of code page 437's accented letters, for the country case-map routine.
uint8_t upper_cp437(uint8_t c) {
    switch (c) {
    case 0x81: return 0x9A;  // u umlaut
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a umlaut
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o umlaut
    case 0xA4: return 0xA5;  // n tilde
    default: return c;
    }
}

void far_return(machine::Cpu& cpu) {
    cpu.state.ip = cpu.pop16();
    cpu.state.cs() = cpu.pop16();
}

}  // namespace

void Dos::Impl::make_stubs() {
    if (stubs_made) return;
    stubs_made = true;
    machine::RomStubs& rom = dos.rom_;
    int21_stub = rom.add([this](machine::Cpu& cpu) { int21(cpu); }, Exit::Iret);
    break_return_stub =
        rom.add([this](machine::Cpu& cpu) { on_break_return(cpu); }, Exit::None);
    // Reached only inside run_break_handler_now, which ends its run here. A handler that
    // comes back to it later has no call left to return to: the program ends, as it would
    // at a break without a handler of its own.
    native_break_return_stub = rom.add(
        [this](machine::Cpu& cpu) {
            if (!native_break_running) dos.terminate(0);
            native_break_returned = true;
            cpu.request_stop();
        },
        Exit::None);
    case_map_stub = rom.add(
        [](machine::Cpu& cpu) {
            cpu.state.set_al(upper_cp437(cpu.state.al()));
            far_return(cpu);
        },
        Exit::None);
}

void Dos::Impl::install_vectors() {
    machine::RomStubs& rom = dos.rom_;
    if (!vectors_made) {
        vectors_made = true;
        iret_stub = rom.add([](machine::Cpu&) {}, Exit::Iret);
        int10_stub = rom.add([this](machine::Cpu& cpu) { int10(cpu); }, Exit::Iret);
        int16_stub = rom.add([this](machine::Cpu& cpu) { int16(cpu); }, Exit::Iret);
        int1a_stub = rom.add([this](machine::Cpu& cpu) { int1a(cpu); }, Exit::Iret);
        int11_stub = rom.add(
            [](machine::Cpu& cpu) {
                cpu.state.ax() = cpu.memory().read16(kBiosDataSegment, bda::kEquipment);
            },
            Exit::Iret);
        int12_stub = rom.add(
            [](machine::Cpu& cpu) {
                cpu.state.ax() = cpu.memory().read16(kBiosDataSegment, bda::kMemorySizeKb);
            },
            Exit::Iret);
        int20_stub = rom.add([this](machine::Cpu&) { dos.terminate(0); }, Exit::None);
        // Until a program installs its own, Ctrl-C ends the program, as COMMAND.COM's does.
        int23_stub = rom.add([this](machine::Cpu&) { dos.terminate(0); }, Exit::None);
        // A critical error fails the call that met it.
        int24_stub = rom.add([](machine::Cpu& cpu) { cpu.state.set_al(3); }, Exit::Iret);
    }
    for (int n = 0; n < 256; ++n) dos.set_vector(uint8_t(n), iret_stub);
    dos.set_vector(0x10, int10_stub);
    dos.set_vector(0x11, int11_stub);
    dos.set_vector(0x12, int12_stub);
    dos.set_vector(0x16, int16_stub);
    dos.set_vector(0x1A, int1a_stub);
    dos.set_vector(0x20, int20_stub);
    dos.set_vector(0x21, int21_stub);
    dos.set_vector(0x22, int20_stub);
    dos.set_vector(0x23, int23_stub);
    dos.set_vector(0x24, int24_stub);
}

}  // namespace korvante::dos
