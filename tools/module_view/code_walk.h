#pragma once
// Walks a module's code from its entry: every instruction and service statement that
// control can reach, following jumps, calls, jump tables, trap handlers and error
// addresses; what lies outside the code block is noted, not followed.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "module_view/module_image.h"

namespace korvante::inspect {

struct CodeItem {
    uint16_t offset = 0;
    uint16_t length = 0;
    std::string text;
    bool statement = false;          // a service statement, not an 8086 instruction
    std::vector<std::string> notes;  // problems found in it
};

struct CodeWalk {
    std::map<uint16_t, CodeItem> items;   // by offset; reached items only
    std::set<uint16_t> entries;           // the entry, trap handlers, error addresses, tables
    std::set<uint16_t> descriptors;       // VarDescriptor addresses the statements name
    std::set<uint16_t> file_blocks;       // FileControlBlock addresses the statements name
    std::map<uint16_t, std::string> outside;  // targets outside the code block, and why
};

CodeWalk walk_code(const ModuleImage& module);

}  // namespace korvante::inspect
