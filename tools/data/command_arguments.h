#pragma once
// What the commands of korvante-data share: their options, and the rules for the files
// they read and write.

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace korvante::datatool {

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool help = false;

    std::optional<std::string> value(const std::string& name) const {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool flag(const std::string& name) const { return flags.count(name) != 0; }
};

// Options with a value and options without; anything else starting with -- is refused.
Arguments parse_arguments(const std::string& command, std::span<const std::string> args,
                          std::initializer_list<const char*> with_value,
                          std::initializer_list<const char*> without_value);
std::string required(const Arguments& a, const std::string& option, const std::string& command);

// An output that exists is refused unless the user said --force.
void refuse_existing(const std::filesystem::path& path, bool force);
std::string read_whole(const std::filesystem::path& path);
// Whole or not at all: through a temporary file renamed into place.
void write_text(const std::filesystem::path& path, const std::string& text);
std::string lower(std::string s);

}  // namespace korvante::datatool
