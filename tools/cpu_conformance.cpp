// cpu-conformance DIR: runs every single-instruction case file in DIR (gzip-compressed JSON
// lines, one case a line) against the interpreter and reports each case that differs.
//
// The flags the 8086 leaves undefined after an instruction are masked on both sides with
// the mask metadata.json gives for the opcode (or for its reg field). When a divide error
// pushed the flags, the pushed copy holds those undefined bits too, so its two bytes on the
// stack are compared under the same mask.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "machine/machine.h"

namespace fs = std::filesystem;
using korvante::tools::JsonReader;
using korvante::tools::JsonValue;
using namespace korvante::machine;

namespace {

// Ties a register's name in the JSON to its place in CpuState. Exactly one of scalar, reg and sreg
// is in use; the others hold nullptr or -1.
struct RegName {
    const char* name;
    uint16_t CpuState::*scalar;  // ip or flags
    int reg;                     // Reg16, or -1
    int sreg;                    // SegReg, or -1
};

constexpr std::array<RegName, 14> kRegs{{
    {"ax", nullptr, AX, -1}, {"bx", nullptr, BX, -1}, {"cx", nullptr, CX, -1},
    {"dx", nullptr, DX, -1}, {"cs", nullptr, -1, CS}, {"ss", nullptr, -1, SS},
    {"ds", nullptr, -1, DS}, {"es", nullptr, -1, ES}, {"sp", nullptr, SP, -1},
    {"bp", nullptr, BP, -1}, {"si", nullptr, SI, -1}, {"di", nullptr, DI, -1},
    {"ip", &CpuState::ip, -1, -1}, {"flags", &CpuState::flags, -1, -1},
}};

// Tries scalar, then reg, then sreg, so an entry needs one of them set. The result is a reference,
// which lets one function both load the initial state and read the final one.
uint16_t& reg_ref(CpuState& s, const RegName& r) {
    if (r.scalar) return s.*r.scalar;
    if (r.reg >= 0) return s.regs[size_t(r.reg)];
    return s.sregs[size_t(r.sreg)];
}

// Unpacks the whole file into out in pieces of 64 KiB. On failure out may hold part of the data,
// so callers must look at the result first.
bool read_gzip(const fs::path& path, std::string& out) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return false;
    std::array<char, 1 << 16> buffer;
    out.clear();
    for (;;) {
        int n = gzread(file, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            gzclose(file);
            return false;
        }
        if (n == 0) break;
        out.append(buffer.data(), size_t(n));
    }
    // Closing can still fail: zlib reports here a file whose compressed stream ends too early,
    // although the reads themselves returned data.
    return gzclose(file) == Z_OK;
}

// A missing or non-numeric value counts as 0, so a register that a case leaves out starts at 0 and
// not at the previous case's value.
uint16_t as_u16(const JsonValue* v) {
    return v && v->is_number() ? uint16_t(v->number) : 0;
}

// The flags mask of a case file named XX.json.gz or XX.R.json.gz; FFFFh where none is given.
uint16_t flags_mask(const JsonValue& metadata, const std::string& stem) {
    const JsonValue* opcodes = metadata.find("opcodes");
    if (!opcodes) return 0xFFFF;
    std::string opcode = stem.substr(0, 2);
    const JsonValue* entry = opcodes->find(opcode);
    if (!entry) return 0xFFFF;
    // For stem "F6.6" the opcode is "F6" and the reg digit "6". An opcode entry without a "reg"
    // table supplies its own mask; a table without that digit gives FFFFh, which compares all
    // flags.
    if (stem.size() >= 4 && stem[2] == '.') {
        const JsonValue* regs = entry->find("reg");
        if (regs) entry = regs->find(stem.substr(3, 1));
        if (!entry) return 0xFFFF;
    }
    const JsonValue* mask = entry->find("flags-mask");
    return mask && mask->is_number() ? uint16_t(mask->number) : 0xFFFF;
}

// Divide instructions whose fault pushes flags: F6/F7 with reg 6 or 7, and AAM.
bool may_divide_error(const std::string& stem) {
    return stem == "D4" || stem == "F6.6" || stem == "F6.7" || stem == "F7.6" || stem == "F7.7";
}

// Runs the cases on one machine that is reused throughout. Each case sets all registers but writes
// only the memory bytes it lists, so other bytes keep what earlier cases left there. The two
// counters add up over all files.
struct Runner {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    long passed = 0;
    long failed = 0;

    // Returns what differed, empty when the case passed.
    std::string run_case(const JsonValue& test, uint16_t mask, bool divide) {
        const JsonValue* initial = test.find("initial");
        const JsonValue* final_state = test.find("final");
        if (!initial || !final_state) return "case without initial or final state";
        const JsonValue* init_regs = initial->find("regs");
        const JsonValue* final_regs = final_state->find("regs");
        if (!init_regs || !final_regs) return "case without registers";

        Cpu& cpu = machine->cpu;
        Memory& memory = machine->memory;
        for (const RegName& r : kRegs) reg_ref(cpu.state, r) = as_u16(init_regs->find(r.name));
        // Each entry is an [address, byte] pair; entries of another size are skipped.
        if (const JsonValue* ram = initial->find("ram"))
            for (const JsonValue& pair : ram->items)
                if (pair.items.size() == 2)
                    memory.write8(uint32_t(pair.items[0].number), uint8_t(pair.items[1].number));

        StopReason stop = cpu.step();
        std::ostringstream diff;
        // A fault is recorded as a difference, so the case fails even if registers and memory
        // happen to match.
        if (stop == StopReason::Fault) diff << " fault: " << cpu.fault().describe() << ";";

        char line[96];
        uint16_t expected_sp = 0;
        for (const RegName& r : kRegs) {
            const JsonValue* e = final_regs->find(r.name);
            // The final state may leave out registers that did not change; those must still hold
            // their initial value.
            uint16_t expected = e ? as_u16(e) : as_u16(init_regs->find(r.name));
            uint16_t actual = reg_ref(cpu.state, r);
            if (r.scalar == &CpuState::flags) {
                expected &= mask;
                actual &= mask;
            }
            // Taken from the expected state, so that a wrong SP in the interpreter cannot move the
            // place where the flags mask is applied below.
            if (r.reg == SP) expected_sp = expected;
            if (expected != actual) {
                std::snprintf(line, sizeof line, " %s %04X want %04X;", r.name, actual, expected);
                diff << line;
            }
        }

        // Where a divide error pushed the flags, their copy is at SS:SP+4 after the
        // interrupt.
        uint32_t pushed_lo = kMemorySize, pushed_hi = kMemorySize;
        // An interrupt pushes flags, CS and IP, which lowers SP by 6: from 0100h to 00FAh, with
        // the flags at 00FEh and 00FFh. A divide that succeeds leaves SP alone, and then no memory
        // byte is masked. The cast keeps the comparison right when SP wraps below zero.
        if (divide && expected_sp == uint16_t(as_u16(init_regs->find("sp")) - 6)) {
            uint16_t ss = final_regs->find("ss") ? as_u16(final_regs->find("ss"))
                                                 : as_u16(init_regs->find("ss"));
            pushed_lo = linear_address(ss, uint16_t(expected_sp + 4));
            // Computed from its own 16-bit offset and not as pushed_lo + 1, because a word at
            // offset FFFFh has its high byte at offset 0000h of the same segment.
            pushed_hi = linear_address(ss, uint16_t(expected_sp + 5));
        }
        if (const JsonValue* ram = final_state->find("ram")) {
            for (const JsonValue& pair : ram->items) {
                if (pair.items.size() != 2) continue;
                uint32_t address = uint32_t(pair.items[0].number) & kAddressMask;
                uint8_t expected = uint8_t(pair.items[1].number);
                uint8_t actual = memory.read8(address);
                // The low byte of a word lies at the lower address, so it takes the low half of
                // the mask and the next byte the high half.
                if (address == pushed_lo) {
                    expected &= uint8_t(mask);
                    actual &= uint8_t(mask);
                } else if (address == pushed_hi) {
                    expected &= uint8_t(mask >> 8);
                    actual &= uint8_t(mask >> 8);
                }
                if (expected != actual) {
                    std::snprintf(line, sizeof line, " [%05X] %02X want %02X;", address, actual,
                                  expected);
                    diff << line;
                }
            }
        }
        return diff.str();
    }

    // Runs each line of one file as a case and prints those that differ. The part of the name
    // before ".json", such as "F6.6", selects the flags mask and the treatment of divide errors
    // for the whole file.
    bool run_file(const fs::path& path, const JsonValue& metadata) {
        std::string text;
        std::string file = path.filename().string();
        if (!read_gzip(path, text)) {
            std::printf("%s: cannot read\n", file.c_str());
            // A file that cannot be read counts as one failure, which keeps the exit status from
            // reporting success.
            ++failed;
            return false;
        }
        std::string stem = file.substr(0, file.find(".json"));
        uint16_t mask = flags_mask(metadata, stem);
        bool divide = may_divide_error(stem);
        std::size_t index = 0;
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t end = text.find('\n', begin);
            // The last line may come without a newline; the end of the text then closes it.
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + begin, end - begin);
            begin = end + 1;
            // Blank lines are skipped before the index moves on, so the printed number counts
            // cases from 0 and is not a line number.
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
            std::string name = "?";
            std::string diff;
            try {
                // A line that cannot be parsed throws and is counted as a failed case, and the
                // loop goes on with the next one. Its name stays "?" because none was read.
                JsonValue test = JsonReader::parse(line);
                if (const JsonValue* n = test.find("name")) name = n->text;
                diff = run_case(test, mask, divide);
            } catch (const std::exception& e) {
                diff = std::string(" error: ") + e.what();
            }
            if (diff.empty()) {
                ++passed;
            } else {
                ++failed;
                std::printf("%s #%zu (%s):%s\n", file.c_str(), index, name.c_str(), diff.c_str());
            }
            ++index;
        }
        return true;
    }
};

}  // namespace

// Exits with 2 when the arguments, metadata.json or the directory are unusable, 1 when a case
// failed or none passed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cpu-conformance DIR\n");
        return 2;
    }
    fs::path dir = argv[1];
    JsonValue metadata;
    {
        std::ifstream in(dir / "metadata.json", std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cpu-conformance: no metadata.json in %s\n", dir.c_str());
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        try {
            metadata = JsonReader::parse(text.str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cpu-conformance: metadata.json: %s\n", e.what());
            return 2;
        }
    }
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty range
    // instead of an exception, and the check after the loop reports it.
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.path().filename().string().ends_with(".json.gz")) files.push_back(entry.path());
    if (error) {
        std::fprintf(stderr, "cpu-conformance: %s: %s\n", dir.c_str(), error.message().c_str());
        return 2;
    }
    // Directory iteration has no fixed order; sorting makes reports from two runs comparable.
    std::sort(files.begin(), files.end());

    Runner runner;
    for (const fs::path& path : files) runner.run_file(path, metadata);
    std::printf("%ld passed, %ld failed\n", runner.passed, runner.failed);
    // Requiring at least one pass makes a directory without case files a failure instead of an
    // empty success.
    return runner.failed == 0 && runner.passed > 0 ? 0 : 1;
}
