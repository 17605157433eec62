// The program's start and end, DOS memory and the interrupt vectors, with their INT 21h
// rows (00h, 25h, 30h, 35h, 48h-4Ah, 4Ch, 51h, 62h).
#include <stdexcept>
#include <string>

#include "dos/dos_impl.h"
#include "dos/int21_rows.h"
#include "dos/process_block.h"

namespace korvante::dos {

namespace {

// DOS memory begins above the BIOS data area and DOS's own low data; the environment
// block takes the paragraphs from there to the PSP.
constexpr uint16_t kFirstMcb = 0x0070;

}  // namespace

void Dos::start_program(uint16_t psp_segment) {
    auto& m = machine_.memory;
    impl_->make_stubs();
    impl_->install_vectors();
    bios_->install();
    impl_->files.reset();
    impl_->pending_scan.reset();
    impl_->console_line.clear();
    impl_->disk_transfer_area = {psp_segment, psp::kCommandTail};

    // The environment gets every paragraph between the arena's start and the PSP.
    if (psp_segment < kFirstMcb + 4 || psp_segment >= MemoryArena::kMemoryTop - 0x10)
        throw std::invalid_argument("PSP segment outside conventional memory");
    const uint16_t env_segment = uint16_t(kFirstMcb + 1);
    const uint16_t env_paragraphs = uint16_t(psp_segment - 1 - env_segment);
    impl_->arena.reset(kFirstMcb);
    // The segments were checked above, so the two blocks always fit the fresh arena.
    if (impl_->arena.claim(env_segment, env_paragraphs, psp_segment) != 0 ||
        impl_->arena.claim(psp_segment, uint16_t(MemoryArena::kMemoryTop - psp_segment),
                           psp_segment) != 0)
        throw std::logic_error("DOS memory cannot hold the environment and the program");

    const std::string env = environment_block(settings_, std::size_t(env_paragraphs) * 16);
    m.fill(env_segment, 0, std::size_t(env_paragraphs) * 16, 0);
    m.write_text(env_segment, 0, env);

    auto far = [this](uint8_t n) {
        const machine::FarPtr v = vector(n);
        return (uint32_t(v.segment) << 16) | v.offset;
    };
    write_psp(m, psp_segment,
              {MemoryArena::kMemoryTop, env_segment, far(0x22), far(0x23), far(0x24)});
    psp_segment_ = psp_segment;
    environment_segment_ = env_segment;
}

void Dos::terminate(uint8_t exit_code) {
    if (settings_.printer) settings_.printer->flush();
    throw ProgramExit{exit_code};
}

void Dos::set_vector(uint8_t number, machine::FarPtr handler) {
    machine_.memory.write16(0, uint16_t(number * 4), handler.offset);
    machine_.memory.write16(0, uint16_t(number * 4 + 2), handler.segment);
}

machine::FarPtr Dos::vector(uint8_t number) const {
    return {machine_.memory.read16(0, uint16_t(number * 4 + 2)),
            machine_.memory.read16(0, uint16_t(number * 4))};
}

Result<uint16_t> Dos::allocate(uint16_t paragraphs) {
    return impl_->arena.allocate(paragraphs, psp_segment_ ? psp_segment_ : mcb::kOwnerDos);
}

uint16_t Dos::free_block(uint16_t segment) { return impl_->arena.free_block(segment); }

Result<uint16_t> Dos::resize_block(uint16_t segment, uint16_t paragraphs) {
    return impl_->arena.resize(segment, paragraphs);
}

std::span<const Dos::Impl::Int21Row> Dos::Impl::process_rows() {
    using namespace int21;
    using machine::Cpu;
    static constexpr Int21Row kRows[] = {
    {0x00, [](Dos::Impl& d, Cpu&) -> CallEnd { d.dos.terminate(0); }},
    {0x25, [](Dos::Impl& d, Cpu& cpu) {
         d.dos.set_vector(cpu.state.al(), {cpu.state.ds(), cpu.state.dx()});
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
    {0x51, [](Dos::Impl& d, Cpu& cpu) {
         cpu.state.bx() = d.dos.psp_segment();
         return CallEnd(kDone);
     }},
    {0x62, [](Dos::Impl& d, Cpu& cpu) {
         cpu.state.bx() = d.dos.psp_segment();
         return CallEnd(kDone);
     }},
    };
    return kRows;
}

}  // namespace korvante::dos
