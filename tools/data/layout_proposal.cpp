#include "layout_proposal.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "code_page.h"
#include "datafile/file_control_block.h"
#include "kernel/opcodes.h"
#include "module_view/code_walk.h"
#include "module_view/disassembler.h"
#include "module_view/module_image.h"
#include "module_view/statement_decoder.h"
#include "tool_error.h"
#include "values/var_descriptor.h"

namespace korvante::datatool {

namespace {

using indextool::ToolError;
using namespace inspect;

// One field as a statement moves it: a variable or a literal at a column.
struct ProposedField {
    uint32_t column = 0;  // from 1
    uint32_t length = 0;
    bool numeric = false;
    unsigned decimals = 0;
    std::vector<uint8_t> initial;  // a variable's text in the module, or the literal
    bool literal = false;
    std::string source;
    bool operator==(const ProposedField& o) const {
        return column == o.column && length == o.length && numeric == o.numeric && decimals == o.decimals;
    }
};

struct Run {
    std::vector<ProposedField> fields;
    std::vector<std::string> sources;  // the statements it was found in
};

struct FileFlags {
    bool found = false, random = false, no_tabs = false;
};

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The file name a control block names, such as CUSTOMER.DAT.
std::optional<std::string> file_name_at(const ModuleImage& m, uint16_t fcb) {
    namespace at = datafile::fcb;
    std::string base, extension;
    for (unsigned i = 0; i < at::kNameLength; ++i) {
        const auto b = m.data_byte(uint16_t(fcb + at::name + i));
        if (!b) return std::nullopt;
        if (*b != ' ') (i < 8 ? base : extension) += char(*b);
    }
    return extension.empty() ? base : base + "." + extension;
}

class Finder {
public:
    Finder(std::string target) : target_(upper(std::move(target))) {}

    void module(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ToolError("cannot read the module " + path.string());
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const ModuleImage m = parse_module(bytes);
        if (!m.has_header) throw ToolError(path.string() + " is no module file: it is too short for the header");
        const CodeWalk walk = walk_code(m);
        const CodeBytes code = [&m](uint16_t at) { return m.code_byte(at); };
        for (const auto& [offset, item] : walk.items) {
            if (!item.statement) continue;
            const Statement s = decode_statement(code, offset);
            using namespace kernel;
            const bool record_statement = s.opcode == READ_RECORD || s.opcode == WRITE_RECORD ||
                                          s.opcode == REWRITE_RECORD || s.opcode == APPEND_RECORD ||
                                          s.opcode == FIND_KEY;
            if (!record_statement || s.file_blocks.empty() || s.record_operands.empty()) continue;
            const auto data_fcb = data_file_of(m, s.file_blocks.front());
            if (!data_fcb) continue;
            take(m, s, path.filename().string());
        }
    }

    const std::vector<Run>& runs() const { return runs_; }
    const FileFlags& flags() const { return flags_; }

private:
    // The data file's control block the statement works on (through an index file's link),
    // when its name is the target's.
    std::optional<uint16_t> data_file_of(const ModuleImage& m, uint16_t fcb) {
        namespace at = datafile::fcb;
        const auto state = m.data_byte(uint16_t(fcb + at::state));
        if (!state) return std::nullopt;
        if (*state & datafile::FCB_INDEX) {
            const auto link = m.data_word(uint16_t(fcb + at::link));
            if (!link) return std::nullopt;
            return data_file_of(m, *link);
        }
        const auto name = file_name_at(m, fcb);
        if (!name || upper(*name) != target_) return std::nullopt;
        flags_.found = true;
        flags_.random = (*state & datafile::FCB_RANDOM) != 0;
        flags_.no_tabs = (*state & (datafile::FCB_NO_TABS | datafile::FCB_RAW)) != 0;
        return fcb;
    }

    void take(const ModuleImage& m, const Statement& s, const std::string& module) {
        Run run;
        const std::string where = module + " at " + hex_number(s.offset) + ": " +
                                  std::string(kernel::opcode_name(s.opcode));
        run.sources.push_back(where);
        uint32_t column = 0;  // characters of the record before the next field
        for (const RecordOperand& op : s.record_operands) {
            ProposedField f;
            f.column = column + 1;
            if (op.kind == RecordOperand::Kind::Count) {
                column = std::max<uint32_t>(column, op.number);
                continue;
            }
            if (op.kind == RecordOperand::Kind::Literal) {
                f.length = uint32_t(op.literal.size());
                f.literal = true;
                f.initial = op.literal;
                f.source = "the literal " + quoted(op.literal);
            } else {
                namespace desc = values::desc;
                const auto type = m.data_byte(uint16_t(op.descriptor + desc::kTypeFlags));
                const auto length = m.data_byte(uint16_t(op.descriptor + desc::kLength));
                const auto data = m.data_word(uint16_t(op.descriptor + desc::kDataOffset));
                if (!type || !length || !data || *length == 0) return;  // not a field we can place
                f.length = *length;
                f.numeric = (*type & values::DESC_NUMERIC) != 0;
                f.decimals = *type & values::kDecimalsMask;
                if (!(*type & values::DESC_SCREEN))
                    for (unsigned i = 0; i < *length; ++i)
                        if (const auto b = m.data_byte(uint16_t(*data + i))) f.initial.push_back(*b);
                f.source = "var(" + hex_number(op.descriptor) + ")";
            }
            if (f.length == 0) continue;
            column += f.length;
            run.fields.push_back(std::move(f));
        }
        if (!run.fields.empty()) merge(std::move(run));
    }

    // A run whose fields all stand in another at the same columns belongs to that one's kind.
    static bool within(const Run& small, const Run& big) {
        return std::all_of(small.fields.begin(), small.fields.end(), [&](const ProposedField& f) {
            return std::any_of(big.fields.begin(), big.fields.end(), [&](const ProposedField& g) {
                return g.column == f.column && g.length == f.length;
            });
        });
    }
    void merge(Run run) {
        for (Run& r : runs_) {
            if (within(run, r)) {
                r.sources.insert(r.sources.end(), run.sources.begin(), run.sources.end());
                return;
            }
            if (within(r, run)) {
                run.sources.insert(run.sources.begin(), r.sources.begin(), r.sources.end());
                r = std::move(run);
                return;
            }
        }
        runs_.push_back(std::move(run));
    }

    std::string target_;
    std::vector<Run> runs_;
    FileFlags flags_;
};

std::string toml_string(const std::vector<uint8_t>& bytes) {
    std::string text = utf8_of_cp437(bytes), out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string propose_layout(const std::string& file_name,
                           const std::vector<std::filesystem::path>& modules) {
    const std::string target = std::filesystem::path(file_name).filename().string();
    Finder finder(target);
    for (const auto& m : modules) finder.module(m);
    if (!finder.flags().found || finder.runs().empty())
        throw ToolError("no record statement of the modules reads or writes " + upper(target),
                        indextool::kExitFaults);
    const auto& runs = finder.runs();
    std::ostringstream out;
    out << "# A starting layout for " << upper(target)
        << ", from the record statements of its modules.\n"
           "# Name the kinds and the fields, give each field its type (text, number with\n"
           "# decimals and point, date with its format) and check the columns.\n\n";
    out << "file = \"" << upper(target) << "\"\n";
    out << "format = \"" << (finder.flags().random ? "random" : "sequential") << "\"\n";
    out << "tabs = " << (finder.flags().no_tabs || finder.flags().random ? "false" : "true") << "\n";
    // Several kinds: a first field of one character whose text differs from kind to kind
    // is likely the mark that tells them apart.
    bool marks = runs.size() > 1;
    for (const Run& r : runs)
        marks = marks && r.fields.front().column == 1 && r.fields.front().length == 1 &&
                !r.fields.front().initial.empty() && r.fields.front().initial[0] != ' ';
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[k];
        out << "\n[[kind]]\nname = \"kind_" << k + 1 << "\"\n";
        for (const std::string& s : r.sources) out << "# " << s << "\n";
        if (marks) out << "select = { column = 1, value = " << toml_string(r.fields.front().initial) << " }\n";
        else if (runs.size() > 1) out << "# select = { column = 1, value = \"?\" }  # what tells this kind apart\n";
        for (std::size_t i = marks ? 1 : 0; i < r.fields.size(); ++i) {  // the mark is the select
            const ProposedField& f = r.fields[i];
            out << "\n[[kind.field]]\nname = \"field_" << f.column << "\"  # " << f.source;
            const bool blank = std::all_of(f.initial.begin(), f.initial.end(), [](uint8_t b) { return b == ' '; });
            if (!blank && !f.literal) out << ", in the module " << toml_string(f.initial);
            out << "\ncolumn = " << f.column << "\nlength = " << f.length << "\n";
            if (f.numeric) {
                out << "type = \"number\"\n";
                if (f.decimals) out << "decimals = " << f.decimals << "\npoint = \".\"\n";
            } else {
                out << "type = \"text\"\n";
            }
        }
    }
    return out.str();
}

}  // namespace korvante::datatool
