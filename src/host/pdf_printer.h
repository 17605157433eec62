#pragma once
// Print jobs rendered to a PDF file: each job starts on a new page and gets a page for
// every form feed or page length of lines; its characters are drawn from code page 437
// with a monospaced font that has the line and block glyphs, bold and condensed print as
// the printer would show them. The job's widest line chooses the width of its columns:
// 80 pica columns fill the width of the paper, or 132 for a wider line (a report for a
// wide carriage), or the widest line itself when it is wider still. Printer commands the
// page cannot show are dropped.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/printer_sinks.h"

namespace korvante::host {

enum class Paper { A4, Letter };

// A4, but Letter for the United States.
Paper paper_for_country(uint16_t country);
std::optional<Paper> paper_from_name(std::string_view name);

class PdfPrinter : public HostPrinter {
public:
    static constexpr int kDefaultPageLines = 66;

    // Creates the file at once; ready() says whether that and finding the font worked.
    // After each job the file holds every page printed so far, as a whole PDF that
    // replaces the one before (a pipe or device gets the document once, at the end).
    PdfPrinter(std::filesystem::path path, Paper paper, int page_lines);
    // Each job as a document of its own, handed to `each_job` as it ends; no file.
    using JobHandler = std::function<void(std::string pdf)>;
    PdfPrinter(Paper paper, int page_lines, JobHandler each_job);
    ~PdfPrinter() override;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The font files the pages are drawn with, which are read again as each job is drawn.
    const std::vector<std::filesystem::path>& font_files() const { return font_files_; }

    void write(std::span<const uint8_t> bytes) override;
    void end_job() override;
    std::string finish() override;

private:
    struct Drawing;

    // Finds the font; false (and the printer failed) when there is none.
    bool set_up(Paper paper);
    void fail(const std::string& what);
    void hand_over_job();

    std::vector<std::filesystem::path> font_files_;
    // Every job so far as one document; the empty string or why it is not whole.
    std::string draw_document(std::FILE* file);
    void replace_file();

    std::filesystem::path path_;    // as given, for messages
    std::filesystem::path target_;  // the file replaced: path_ with its links followed
    std::FILE* stream_ = nullptr;   // a pipe or device, open until the printer finishes
    int page_lines_;
    std::unique_ptr<Drawing> drawing_;
    std::vector<uint8_t> job_;                 // the open job
    std::vector<std::vector<uint8_t>> jobs_;   // the ended ones, drawn again for each file
    bool replace_per_job_ = true;
    bool written_ = false;
    JobHandler each_job_;
    std::string error_;
};

}  // namespace korvante::host
