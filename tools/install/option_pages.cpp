// option-pages PROGRAM manual|completion OUTPUT: writes the manual page (roff) or the bash
// completion of a program whose options are a table (korvante, korvante-web), made from that table as
// its --help is. Run at build time by tools/install.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "host/command_line.h"
#include "host/korvante_options.h"
#include "host/option_table.h"
#include "web_options.h"

namespace {

using korvante::host::OptionDocument;

struct Program {
    std::string_view name;
    OptionDocument (*document)();
};

constexpr Program kPrograms[] = {
    {"korvante", korvante::host::korvante_option_document},
    {"korvante-web", korvante::web::web_option_document},
};

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "option-pages: %s\n"
                 "usage: option-pages PROGRAM manual|completion OUTPUT\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return usage("three arguments are needed");
    const std::string_view name = argv[1], kind = argv[2];
    const Program* program = nullptr;
    for (const Program& p : kPrograms)
        if (p.name == name)
            program = &p;
    if (!program)
        return usage("no table of options for " + std::string(name));
    const OptionDocument document = program->document();
    std::string text;
    if (kind == "manual")
        text = korvante::host::manual_page(document, KORVANTE_VERSION);
    else if (kind == "completion")
        text = korvante::host::bash_completion(document);
    else
        return usage("unknown page '" + std::string(kind) + "'");
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "option-pages: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
