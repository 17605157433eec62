/*
 * Finds the code that control can reach, using a stack of offsets that starts with the entry. Each
 * offset taken from it is decoded once, as a service statement or as a machine instruction, and
 * stored under that offset. Its successors go through reach, which queues those inside the code
 * block and records the others with a reason.
 */
#include "module_view/code_walk.h"

#include <vector>

#include "module_view/disassembler.h"
#include "module_view/statement_decoder.h"

namespace korvante::inspect {

namespace {

// INT 21h function 4Ch ends the program: the walk does not go on after a call that has
// just loaded AH with 4Ch (mov ah, 4Ch or mov ax, 4Cxxh right before it).
bool ends_the_program(const CodeBytes& code, uint16_t offset) {
    if (code(offset) != std::optional<uint8_t>(0xCD) ||
        code(uint16_t(offset + 1)) != std::optional<uint8_t>(0x21))
        return false;
    const bool mov_ah = code(uint16_t(offset - 2)) == std::optional<uint8_t>(0xB4) &&
                        code(uint16_t(offset - 1)) == std::optional<uint8_t>(0x4C);
    // The immediate of mov ax is stored low byte first, so the value for AH is the byte right
    // before the call and the opcode lies three bytes back.
    const bool mov_ax = code(uint16_t(offset - 3)) == std::optional<uint8_t>(0xB8) &&
                        code(uint16_t(offset - 1)) == std::optional<uint8_t>(0x4C);
    return mov_ah || mov_ax;
}

}  // namespace

CodeWalk walk_code(const ModuleImage& module) {
    CodeWalk walk;
    if (!module.has_header || module.code.empty()) return walk;
    const CodeBytes code = [&module](uint16_t at) { return module.code_byte(at); };

    std::vector<uint16_t> work;
    auto reach = [&](uint16_t target, const std::string& why) {
        if (module.code_byte(target)) work.push_back(target);
        else walk.outside.emplace(target, why);
    };
    const uint16_t entry = module.header.code_load_offset;
    walk.entries.insert(entry);
    work.push_back(entry);

    while (!work.empty()) {
        const uint16_t at = work.back();
        work.pop_back();
        // Loops and shared targets queue an offset more than once. This test keeps each item
        // single and makes the walk end, since there are only 65536 offsets.
        if (walk.items.count(at)) continue;
        CodeItem item;
        item.offset = at;
        if (is_service_call(code, at)) {
            Statement s = decode_statement(code, at);
            item.length = s.length;
            item.text = s.text;
            item.statement = true;
            item.notes = s.notes;
            walk.descriptors.insert(s.descriptors.begin(), s.descriptors.end());
            walk.file_blocks.insert(s.file_blocks.begin(), s.file_blocks.end());
            for (uint16_t target : s.code_targets) {
                walk.entries.insert(target);
                reach(target, "named by the statement at " + hex_number(at));
            }
            if (s.continues) reach(uint16_t(at + s.length), "after the statement at " + hex_number(at));
        } else {
            const Instruction in = disassemble(code, at);
            item.length = in.length;
            item.text = in.text;
            if (!in.defined) item.notes.push_back("control reaches bytes that are no instruction");
            const std::string from = "from the instruction at " + hex_number(at);
            const bool ends = ends_the_program(code, at);
            switch (in.flow) {
            case Flow::Next:
                if (!ends) reach(uint16_t(at + in.length), from);
                break;
            case Flow::Branch:
            case Flow::Call:
                // The target is set here: the disassembler fills it for every branch, call and
                // jump flow, and where it clears the target it also changes the flow to Stop.
                reach(*in.target, from);
                reach(uint16_t(at + in.length), from);
                break;
            case Flow::Jump:
                reach(*in.target, from);
                break;
            case Flow::Return:
            case Flow::Stop:
                break;
            }
        }
        walk.items.emplace(at, std::move(item));
    }
    return walk;
}

}  // namespace korvante::inspect
