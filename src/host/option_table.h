#pragma once
// A program's options described once: the rows that its parser walks and that its --help,
// its manual page and its bash completion are written from. The program's own table pairs
// each OptionRow with the action that applies it (host/korvante_options.h does so for
// korvante); this file knows only how the rows are written out.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvante::host {

enum class OptionKind {
    Flag,         // no value: --mono
    Value,        // one value, as the next word or after '=': --clock 12:00:00
    AnotherForm,  // a second way to write the value of the option of the row above, shown
                  // on a line of its own (--remote-fd IN,OUT); the row above applies it
};

// What the completion offers for an option's value.
struct Completion {
    enum class Kind { None, File, Directory, Command, Words };
    constexpr Completion(Kind k = Kind::None, std::string_view fixed_words = {},
                         std::vector<std::string> (*list)() = nullptr)
        : kind(k), words(fixed_words), word_list(list) {}

    Kind kind;
    std::string_view words;                    // Words: fixed ones, space-separated
    std::vector<std::string> (*word_list)();  // Words: made when asked, or null
};

inline constexpr Completion kNoCompletion{};
inline constexpr Completion kFileCompletion{Completion::Kind::File};
inline constexpr Completion kDirectoryCompletion{Completion::Kind::Directory};
inline constexpr Completion kCommandCompletion{Completion::Kind::Command};
constexpr Completion word_completion(std::string_view words) {
    return {Completion::Kind::Words, words};
}
constexpr Completion word_completion(std::vector<std::string> (*list)()) {
    return {Completion::Kind::Words, {}, list};
}

struct OptionRow {
    constexpr OptionRow(std::string_view long_name_, std::string_view short_name_,
                        std::string_view argument_, OptionKind kind_, std::size_t section_,
                        std::string_view help_, Completion completion_ = {},
                        std::string (*listing_)() = nullptr, std::string_view note_ = {})
        : long_name(long_name_), short_name(short_name_), argument(argument_), kind(kind_),
          section(section_), help(help_), completion(completion_), listing(listing_),
          note(note_) {}

    std::string_view long_name;   // "--drive"
    std::string_view short_name;  // "-h", or empty
    std::string_view argument;    // "X=DIR"; empty for a flag
    OptionKind kind;
    std::size_t section;          // an index into the document's sections
    // The help, pre-wrapped: its lines follow the option in --help from column 25.
    std::string_view help;
    Completion completion;
    // Lines of their own under the help, kept as they are (the countries), when not null.
    std::string (*listing)();
    // A paragraph after the option at the help's indent, about the options around it.
    std::string_view note;
};

// A group of options under a heading of --help ("DOS:"); its title heads the group in the
// manual page, followed by the heading's text where that says more than the title.
struct OptionSection {
    std::string_view title;
    std::string_view heading;  // the lines above the group in --help; empty for none
};

// A paragraph after the options ("Key scripts: ..."), a section of the manual page.
struct HelpTopic {
    std::string_view title;
    std::string text;
};

struct OptionDocument {
    std::string_view program;   // "korvante"
    std::string_view summary;   // the manual page's one line under NAME
    std::string_view synopsis;  // what follows the program's name: "[options] [APPDIR]"
    std::string_view description;
    std::span<const OptionSection> sections;
    std::vector<OptionRow> rows;
    std::vector<HelpTopic> topics;
};

// The column at which an option's help starts in --help.
inline constexpr std::size_t kHelpColumn = 25;

std::string help_page(const OptionDocument& document);
// A roff page for section 1 of the manual.
std::string manual_page(const OptionDocument& document, std::string_view version);
// A bash script that completes the options and, after an option, its value.
std::string bash_completion(const OptionDocument& document);

// The first row of `rows` that the word names by its long or short name, skipping the
// second forms; nullptr for none.
template <class Row>
const Row* find_option(std::span<const Row> rows, std::string_view word) {
    for (const Row& row : rows) {
        const OptionRow& r = row.row;
        if (r.kind != OptionKind::AnotherForm &&
            (word == r.long_name || (!r.short_name.empty() && word == r.short_name)))
            return &row;
    }
    return nullptr;
}

}  // namespace korvante::host
