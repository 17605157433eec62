#pragma once
// The command line of one sub-command of korvante-index: its positional arguments and its
// options, and the options that several sub-commands share.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data_file.h"

namespace korvante::indextool {

class Arguments {
public:
    struct Option {
        const char* name;
        bool takes_value;
    };

    // An option not in the list, a value missing or given to an option that takes none
    // stops the command (ToolError).
    Arguments(std::span<const std::string> args, std::initializer_list<Option> options);

    bool help() const { return help_; }
    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    std::vector<std::string> all(const std::string& name) const;
    // The option's value; one given twice stops the command.
    std::optional<std::string> one(const std::string& name) const;
    void expect_positional(std::size_t count, const char* what) const;

private:
    bool help_ = false;
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
};

// A number in decimal, or in hexadecimal as 0x.. or ..h, within [low, high].
unsigned parse_number(const std::string& text, const char* option, unsigned low, unsigned high);

int fill_option(const Arguments& args);         // --fill PERCENT
uint8_t slot_option(const Arguments& args);     // --data-slot N
RecordSelection selection_option(const Arguments& args);  // --where COLUMN=TEXT ...
DataFormat format_option(const Arguments& args);          // --random

}  // namespace korvante::indextool
