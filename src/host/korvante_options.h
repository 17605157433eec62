#pragma once
// korvante's table of options: each row describes an option for --help, the manual page
// and the completion, and names the action that applies it to the settings.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/command_line.h"
#include "host/option_table.h"

namespace korvante::host {

// What the actions fill in while the command line is read.
struct CommandLineState {
    HostOptions options;
    std::optional<std::string_view> app_dir;
    std::map<char, std::filesystem::path> drives;
    bool printer_given = false;
    std::vector<std::string_view> printer_settings;  // given, checked against the printer
    std::string_view keys_option;                    // the last --keys or --keys-file

    dos::Settings& dos() { return options.application.dos; }
};

struct KorvanteOption {
    OptionRow row;
    // Applies the option with its value (empty for a flag); throws UsageError. Null for a
    // row of OptionKind::AnotherForm.
    void (*apply)(CommandLineState& state, std::string_view option, std::string_view value);
};

std::span<const KorvanteOption> korvante_options();
// The whole of --help and of the manual page: the rows with the text around them.
OptionDocument korvante_option_document();

}  // namespace korvante::host
