#include "command_arguments.h"

#include <algorithm>
#include <charconv>

#include "datafile/index_layout.h"
#include "index_builder.h"
#include "tool_error.h"

namespace korvante::indextool {

using namespace datafile;

Arguments::Arguments(std::span<const std::string> args, std::initializer_list<Option> options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help_ = true;
            continue;
        }
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
            positional_.push_back(arg);
            continue;
        }
        std::optional<std::string> value;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto known = std::find_if(options.begin(), options.end(),
                                  [&](const Option& o) { return arg == o.name; });
        if (known == options.end()) throw ToolError("unknown option " + arg);
        if (known->takes_value && !value) {
            if (i + 1 >= args.size()) throw ToolError("option " + arg + " needs a value");
            value = args[++i];
        }
        if (!known->takes_value && value) throw ToolError("option " + arg + " takes no value");
        values_[arg].push_back(value.value_or(""));
    }
}

std::vector<std::string> Arguments::all(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> Arguments::one(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    if (it->second.size() > 1) throw ToolError("option " + name + " given more than once");
    return it->second.front();
}

void Arguments::expect_positional(std::size_t count, const char* what) const {
    if (positional_.size() < count) throw ToolError(std::string("missing ") + what);
    if (positional_.size() > count)
        throw ToolError("unexpected argument '" + positional_[count] + "'");
}

// A number in decimal, or in hexadecimal as 0x.. or ..h, within [low, high].
unsigned parse_number(const std::string& text, const char* option, unsigned low, unsigned high) {
    std::string digits = text;
    int base = 10;
    if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0)) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.pop_back();
        base = 16;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value < low || value > high)
        throw ToolError(std::string("bad value '") + text + "' for " + option +
                        ": expected a number from " + std::to_string(low) + " to " +
                        std::to_string(high));
    return value;
}

int fill_option(const Arguments& args) {
    auto fill = args.one("--fill");
    return fill ? int(parse_number(*fill, "--fill", 1, 100)) : kDefaultFillPercent;
}

uint8_t slot_option(const Arguments& args) {
    auto text = args.one("--data-slot");
    if (!text) return 0;
    unsigned slot = parse_number(*text, "--data-slot", 0, 255);
    if ((slot & index_limits::kPathSlotMask) >= index_limits::kPathSlots)
        throw ToolError("bad value '" + *text + "' for --data-slot: its low seven bits name slot " +
                        std::to_string(slot & index_limits::kPathSlotMask) +
                        "; there are slots 0 to 22");
    return uint8_t(slot);
}

RecordSelection selection_option(const Arguments& args) {
    return RecordSelection::parse(args.all("--where"));
}

DataFormat format_option(const Arguments& args) {
    return args.has("--random") ? DataFormat::Random : DataFormat::Sequential;
}

}  // namespace korvante::indextool
