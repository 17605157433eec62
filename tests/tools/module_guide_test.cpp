// The module guide, tools/README.md, run as it stands: every fenced block named by a line
// "`PATH`:" just before it is written to PATH in a fresh folder, and every `console` block
// (indented or not) is run there in order, each "$ " line a command whose output (standard output and error)
// must be the lines under it. The folder has the clone's tools/ and the built build/bin/,
// so the commands read as they do from the top of the clone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/command_output.h"
#include "support/temp_dir.h"
#include "tools/built_modules.h"

namespace korvante::testing {
namespace {

namespace fs = std::filesystem;

struct Command {
    std::string line;      // without "$ "
    std::string expected;  // its output, each line ended by '\n'
    int guide_line = 0;
};

// A step of the guide, in the order of the text: a file to write or a command to run.
struct Step {
    fs::path file;  // empty for a command
    std::string text;
    Command command;
};

std::vector<Step> guide_steps(const fs::path& guide) {
    std::ifstream in(guide);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::regex file_label("^`([^`]+)`:$");
    std::vector<Step> steps;
    std::string label;  // the file named by the last non-blank line, if it named one
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A block may be indented, inside a list item; its lines are, as deep.
        const std::size_t indent = lines[i].find_first_not_of(' ');
        const std::string line = indent == std::string::npos ? "" : lines[i].substr(indent);
        if (!line.starts_with("```")) {
            if (!line.empty()) {
                std::smatch m;
                label = std::regex_match(line, m, file_label) ? m[1].str() : "";
            }
            continue;
        }
        const std::string info = line.substr(3);
        std::vector<std::string> body;
        int first = int(i) + 2;
        const std::string fence = std::string(indent, ' ') + "```";
        for (++i; i < lines.size() && lines[i] != fence; ++i)
            body.push_back(lines[i].substr(std::min(indent, lines[i].size())));
        if (info == "console") {
            for (std::size_t k = 0; k < body.size(); ++k) {
                if (body[k].starts_with("$ ")) {
                    steps.push_back({{}, {}, {body[k].substr(2), "", first + int(k)}});
                } else if (!steps.empty() && steps.back().file.empty()) {
                    steps.back().command.expected += body[k] + "\n";
                }
            }
        } else if (!label.empty()) {
            std::string text;
            for (const std::string& b : body) text += b + "\n";
            steps.push_back({label, text, {}});
        }
        label.clear();
    }
    return steps;
}

TEST(ModuleGuide, EveryExampleBuildsAndRunsAsTheGuideShows) {
    KORVANTE_NEED_BUILT_MODULES();
    const fs::path guide = fs::path(KORVANTE_SOURCE_DIR) / "tools" / "README.md";
    const std::vector<Step> steps = guide_steps(guide);
    TempDir work;
    fs::create_directory_symlink(fs::path(KORVANTE_SOURCE_DIR) / "tools", work / "tools");
    fs::create_directory(work / "build");
    fs::create_directory_symlink(KORVANTE_BIN_DIR, work / "build" / "bin");

    for (const Step& step : steps) {
        if (!step.file.empty()) {
            ASSERT_TRUE(step.file.is_relative() &&
                        step.file.lexically_normal().string().find("..") == std::string::npos)
                << step.file;
            fs::create_directories((work.path() / step.file).parent_path());
            std::ofstream(work.path() / step.file, std::ios::binary) << step.text;
            continue;
        }
        const Command& c = step.command;
        const std::string said = command_output("cd " + shell_quoted(work.path().string()) +
                                                " && bash -c " + shell_quoted(c.line));
        EXPECT_EQ(said, c.expected) << "tools/README.md line " << c.guide_line << ": $ " << c.line;
    }
    // The guide still has its examples: the first application and the phone list.
    EXPECT_TRUE(fs::exists(work / "app" / "BYE.OLY"));
    EXPECT_TRUE(fs::exists(work / "phones" / "app" / "PHONES.DAT"));
}

}  // namespace
}  // namespace korvante::testing
