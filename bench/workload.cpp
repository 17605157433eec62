// The benchmark program, assembled here byte by byte, and the flat-binary harness.
#include "workload.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "machine/rom_stubs.h"

namespace korvante::bench {

namespace {

// Just enough of an assembler to place bytes and resolve short and near jumps to labels.
class Assembler {
public:
    void emit(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) code_.push_back(b);
    }
    void word(uint16_t v) { emit({uint8_t(v), uint8_t(v >> 8)}); }
    void label(const std::string& name) { labels_[name] = code_.size(); }
    // opcode + rel8 (Jcc, JMP short, LOOP)
    void short_jump(uint8_t opcode, const std::string& target) {
        emit({opcode, 0});
        fixups_.push_back({code_.size() - 1, target, false});
    }
    // opcode + rel16 (CALL, JMP near)
    void near_jump(uint8_t opcode, const std::string& target) {
        emit({opcode, 0, 0});
        fixups_.push_back({code_.size() - 2, target, true});
    }
    std::vector<uint8_t> finish() {
        for (const Fixup& f : fixups_) {
            std::size_t next = f.at + (f.wide ? 2 : 1);
            long disp = long(labels_.at(f.target)) - long(next);
            if (f.wide) {
                code_[f.at] = uint8_t(disp);
                code_[f.at + 1] = uint8_t(uint16_t(disp) >> 8);
            } else {
                if (disp < -128 || disp > 127) throw std::logic_error("short jump too far");
                code_[f.at] = uint8_t(int8_t(disp));
            }
        }
        return code_;
    }

private:
    struct Fixup {
        std::size_t at;
        std::string target;
        bool wide;
    };
    std::vector<uint8_t> code_;
    std::map<std::string, std::size_t> labels_;
    std::vector<Fixup> fixups_;
};

}  // namespace

std::vector<uint8_t> workload_program(uint16_t rounds) {
    Assembler a;
    a.emit({0xBD}); a.word(rounds);             // mov bp, rounds
    a.label("round");
    a.emit({0xBF, 0x00, 0x00});                 // mov di, 0
    a.emit({0xB9, 0x00, 0x01});                 // mov cx, 256
    a.emit({0x89, 0xE8});                       // mov ax, bp
    a.emit({0xFC});                             // cld
    a.emit({0xF3, 0xAB});                       // rep stosw          ; buffer A = round
    a.emit({0x31, 0xF6});                       // xor si, si
    a.emit({0xB9, 0x00, 0x01});                 // mov cx, 256
    a.emit({0x31, 0xDB});                       // xor bx, bx
    a.emit({0x31, 0xD2});                       // xor dx, dx
    a.label("sum");
    a.emit({0x03, 0x1C});                       // add bx, [si]
    a.emit({0x83, 0xD2, 0x00});                 // adc dx, 0
    a.emit({0x8B, 0x04});                       // mov ax, [si]
    a.emit({0x31, 0xD8});                       // xor ax, bx
    a.emit({0xD1, 0xE0});                       // shl ax, 1
    a.emit({0x89, 0x84, 0x00, 0x04});           // mov [si+400h], ax  ; buffer B
    a.emit({0x83, 0xC6, 0x02});                 // add si, 2
    a.short_jump(0xE2, "sum");                  // loop sum
    a.emit({0xBE, 0x00, 0x04});                 // mov si, 400h
    a.emit({0xBF, 0x00, 0x08});                 // mov di, 800h
    a.emit({0xB9, 0x00, 0x01});                 // mov cx, 256
    a.emit({0xF3, 0xA5});                       // rep movsw          ; buffer C = B
    a.near_jump(0xE8, "count");                 // call count
    a.emit({0xBE, 0x00, 0x04});                 // mov si, 400h
    a.emit({0xBF, 0x00, 0x08});                 // mov di, 800h
    a.emit({0xB9, 0x00, 0x02});                 // mov cx, 512
    a.emit({0xF3, 0xA6});                       // repe cmpsb
    a.short_jump(0x75, "differs");              // jne differs
    a.emit({0xFF, 0x06}); a.word(kMatchCounter);  // inc word [1000h]
    a.label("differs");
    a.emit({0x4D});                             // dec bp
    a.short_jump(0x75, "round");                // jnz round
    a.emit({0xCD, 0x64});                       // int 64h            ; the end
    a.label("count");                           // count bytes of buffer B above 7Fh
    a.emit({0x56});                             // push si
    a.emit({0x51});                             // push cx
    a.emit({0xBE, 0x00, 0x04});                 // mov si, 400h
    a.emit({0xB9, 0x00, 0x02});                 // mov cx, 512
    a.emit({0x31, 0xC0});                       // xor ax, ax
    a.label("byte");
    a.emit({0x80, 0x3C, 0x80});                 // cmp byte [si], 80h
    a.short_jump(0x72, "low");                  // jb low
    a.emit({0x40});                             // inc ax
    a.label("low");
    a.emit({0x46});                             // inc si
    a.emit({0x49});                             // dec cx
    a.short_jump(0x75, "byte");                 // jnz byte
    a.emit({0xA3}); a.word(kHighByteCount);     // mov [1002h], ax
    a.emit({0x59});                             // pop cx
    a.emit({0x5E});                             // pop si
    a.emit({0xC3});                             // ret
    return a.finish();
}

FlatProgram::FlatProgram() : pc_(std::make_unique<machine::Machine>()) {
    using namespace machine;
    RomStubs stubs(pc_->cpu);
    for (unsigned v = 0; v < 256; ++v) {
        FarPtr to = stubs.add(
            [this, v](Cpu& c) {
                if (v != 0x64) unexpected_ = int(v);
                c.request_stop();
            },
            RomStubs::Exit::None);
        pc_->memory.write16(0, uint16_t(v * 4), to.offset);
        pc_->memory.write16(0, uint16_t(v * 4 + 2), to.segment);
    }
}

bool FlatProgram::load(std::span<const uint8_t> image, std::string& problem) {
    using namespace machine;
    uint32_t at = linear_address(kCodeSegment, kCodeOffset);
    if (image.size() > kMemorySize - at) {
        problem = "the program does not fit in memory (" + std::to_string(image.size()) +
                  " bytes)";
        return false;
    }
    for (std::size_t i = 0; i < image.size(); ++i)
        pc_->memory.write8(uint32_t(at + i), image[i]);
    CpuState& s = pc_->cpu.state;
    s = CpuState{};
    s.ds() = kDataSegment;
    s.es() = kDataSegment;
    s.ss() = kStackSegment;
    s.sp() = kStackPointer;
    s.cs() = kCodeSegment;
    s.ip = kCodeOffset;
    return true;
}

FlatRun FlatProgram::run(uint64_t max_instructions) {
    using namespace machine;
    Cpu& cpu = pc_->cpu;
    FlatRun result;
    unexpected_ = -1;
    uint64_t first = cpu.instructions();
    auto begin = std::chrono::steady_clock::now();
    result.stop = cpu.run(max_instructions);
    auto end = std::chrono::steady_clock::now();
    result.seconds = std::chrono::duration<double>(end - begin).count();
    result.instructions = cpu.instructions() - first;
    switch (result.stop) {
    case StopReason::Requested: {
        if (unexpected_ < 0) {
            // The INT 64h and the stub's callback instruction are not the program's.
            result.instructions -= 2;
            result.reached_end = true;
            break;
        }
        result.instructions -= 1;  // the stub's callback instruction
        // The interrupt pushed its return address: SS:SP points at it.
        uint16_t ip = pc_->memory.read16(cpu.state.ss(), cpu.state.sp());
        uint16_t cs = pc_->memory.read16(cpu.state.ss(), uint16_t(cpu.state.sp() + 2));
        char text[96];
        std::snprintf(text, sizeof text, "interrupt %02Xh without a handler (return to %04X:%04X)",
                      unsigned(unexpected_), cs, ip);
        result.problem = text;
        break;
    }
    case StopReason::Halted:
        result.problem = "HLT";
        break;
    case StopReason::Fault:
        result.problem = cpu.fault().describe();
        break;
    case StopReason::Budget:
        result.problem = "no INT 64h within " + std::to_string(max_instructions) + " instructions";
        break;
    }
    return result;
}

}  // namespace korvante::bench
