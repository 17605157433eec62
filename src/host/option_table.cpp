#include "host/option_table.h"

#include <algorithm>
#include <sstream>

namespace korvante::host {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view without_indent(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// The rows of one section, in the table's order.
template <class Visit>
void each_row_of(const OptionDocument& document, std::size_t section, Visit visit) {
    for (const OptionRow& row : document.rows)
        if (row.section == section)
            visit(row);
}

// What stands in --help's left column: "--help, -h", "--drive X=DIR".
std::string left_column(const OptionRow& row) {
    std::string left(row.long_name);
    if (!row.short_name.empty())
        left.append(", ").append(row.short_name);
    if (!row.argument.empty())
        left.append(" ").append(row.argument);
    return left;
}

void write_help_row(std::ostream& out, const OptionRow& row) {
    const std::string indent(kHelpColumn, ' ');
    std::string left = "  ";
    left += left_column(row);
    if (left.size() < kHelpColumn)
        left.resize(kHelpColumn, ' ');
    else
        left += "\n" + indent;
    out << left;
    bool first = true;
    for (const std::string_view line : lines_of(row.help)) {
        out << (first ? "" : indent) << line << '\n';
        first = false;
    }
    const std::string listing = row.listing ? row.listing() : std::string();
    for (const std::string_view line : lines_of(listing))
        out << indent << without_indent(line) << '\n';
    for (const std::string_view line : lines_of(row.note))
        out << indent << line << '\n';
}

// roff: a backslash is \e, a hyphen (an option's dash, a minus) \-, and a line may not
// start with a control character; an empty line starts a paragraph.
std::string roff_text(std::string_view text) {
    std::string out;
    for (const std::string_view line : lines_of(text)) {
        if (line.empty()) {
            out += ".PP\n";
            continue;
        }
        if (line.front() == '.' || line.front() == '\'')
            out += "\\&";
        for (const char c : line) {
            if (c == '\\')
                out += "\\e";
            else if (c == '-')
                out += "\\-";
            else
                out += c;
        }
        out += '\n';
    }
    return out;
}

std::string roff_word(std::string_view word) {
    std::string text = roff_text(word);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

void write_manual_row(std::ostream& out, const OptionRow& row) {
    out << ".TP\n\\fB" << roff_word(row.long_name) << "\\fR";
    if (!row.short_name.empty())
        out << ", \\fB" << roff_word(row.short_name) << "\\fR";
    if (!row.argument.empty())
        out << " \\fI" << roff_word(row.argument) << "\\fR";
    out << '\n' << roff_text(row.help);
    if (row.listing) {
        const std::string listing = row.listing();
        out << ".nf\n";
        for (const std::string_view line : lines_of(listing))
            out << roff_text(without_indent(line));
        out << ".fi\n";
    }
    if (!row.note.empty())
        out << ".IP\n" << roff_text(row.note);
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The options whose values complete alike, as a case pattern: "--screen|--html".
std::string pattern_of(const OptionDocument& document, const Completion& completion) {
    std::string pattern;
    for (const OptionRow& row : document.rows)
        if (row.kind == OptionKind::Value && row.completion.kind == completion.kind &&
            row.completion.words == completion.words &&
            row.completion.word_list == completion.word_list)
            pattern += (pattern.empty() ? "" : "|") + std::string(row.long_name);
    return pattern;
}

std::string function_name(std::string_view program) {
    std::string name = "_";
    for (const char c : program)
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c
                                                                                           : '_';
    return name;
}

}  // namespace

std::string help_page(const OptionDocument& document) {
    std::ostringstream out;
    out << "Usage: " << document.program << ' ' << document.synopsis << "\n\n"
        << document.description << '\n';
    for (std::size_t section = 0; section < document.sections.size(); ++section) {
        if (!document.sections[section].heading.empty())
            out << document.sections[section].heading << '\n';
        each_row_of(document, section, [&](const OptionRow& row) { write_help_row(out, row); });
        out << '\n';
    }
    bool first = true;
    for (const HelpTopic& topic : document.topics) {
        out << (first ? "" : "\n") << topic.text;
        first = false;
    }
    return out.str();
}

std::string manual_page(const OptionDocument& document, std::string_view version) {
    std::ostringstream out;
    out << ".TH " << upper(document.program) << " 1 \"\" \"" << document.program << ' '
        << version << "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << roff_word(document.program) << " \\- " << roff_word(document.summary) << '\n'
        << ".SH SYNOPSIS\n";
    // Each line that names the program again is a way of calling it of its own.
    bool first = true;
    for (std::string_view line : lines_of(document.synopsis)) {
        line = without_indent(line);
        const bool named = line.starts_with(std::string(document.program) + " ");
        if (first || named)
            out << (first ? "" : ".br\n") << ".B " << roff_word(document.program) << '\n';
        out << roff_text(named ? line.substr(document.program.size() + 1) : line);
        first = false;
    }
    out << ".SH DESCRIPTION\n" << roff_text(document.description) << ".SH OPTIONS\n";
    for (std::size_t section = 0; section < document.sections.size(); ++section) {
        const OptionSection& s = document.sections[section];
        if (document.sections.size() > 1)
            out << ".SS \"" << s.title << "\"\n";
        if (!s.heading.empty() && s.heading != std::string(s.title) + ":")
            out << roff_text(s.heading);
        each_row_of(document, section, [&](const OptionRow& row) { write_manual_row(out, row); });
    }
    for (const HelpTopic& topic : document.topics)
        out << ".SH \"" << upper(topic.title) << "\"\n" << roff_text(topic.text);
    return out.str();
}

std::string bash_completion(const OptionDocument& document) {
    const std::string function = function_name(document.program);
    std::vector<std::string> names;
    for (const OptionRow& row : document.rows) {
        if (row.kind == OptionKind::AnotherForm)
            continue;
        names.emplace_back(row.long_name);
        if (!row.short_name.empty())
            names.emplace_back(row.short_name);
    }
    std::sort(names.begin(), names.end());

    std::ostringstream out;
    out << "# bash completion for " << document.program
        << ", made from its table of options by tools/install\n"
        << function << "() {\n"
        << "    local current=\"${COMP_WORDS[COMP_CWORD]}\" option=\"\"\n"
        << "    ((COMP_CWORD > 0)) && option=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        << "    # --option=value: bash makes the '=' a word of its own.\n"
        << "    if [[ \"$current\" == \"=\" ]]; then\n"
        << "        current=\"\"\n"
        << "    elif [[ \"$option\" == \"=\" ]] && ((COMP_CWORD > 1)); then\n"
        << "        option=\"${COMP_WORDS[COMP_CWORD-2]}\"\n"
        << "    fi\n"
        << "    case \"$option\" in\n";
    // One branch for each way of completing a value, naming the options that take it.
    std::vector<Completion> done;
    for (const OptionRow& row : document.rows) {
        const Completion& c = row.completion;
        if (row.kind != OptionKind::Value ||
            std::any_of(done.begin(), done.end(), [&](const Completion& d) {
                return d.kind == c.kind && d.words == c.words && d.word_list == c.word_list;
            }))
            continue;
        done.push_back(c);
        std::string body;
        switch (c.kind) {
        case Completion::Kind::Words:
            body = "COMPREPLY=($(compgen -W \"" +
                   (c.word_list ? joined(c.word_list()) : std::string(c.words)) +
                   "\" -- \"$current\"))";
            break;
        case Completion::Kind::File:
            body = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$current\"))";
            break;
        case Completion::Kind::Directory:
            body = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$current\"))";
            break;
        case Completion::Kind::Command:
            body = "COMPREPLY=($(compgen -c -- \"$current\"))";
            break;
        case Completion::Kind::None:
            // A value that nothing completes: not a file name either.
            body = "compopt +o default 2>/dev/null";
            break;
        }
        out << "    " << pattern_of(document, c) << ")\n        " << body
            << "\n        return 0 ;;\n";
    }
    out << "    esac\n"
        << "    [[ \"$current\" == -* ]] && COMPREPLY=($(compgen -W \"" << joined(names)
        << "\" -- \"$current\"))\n"
        << "    return 0\n"
        << "}\n"
        << "complete -o default -F " << function << ' ' << document.program << '\n';
    return out.str();
}

}  // namespace korvante::host
