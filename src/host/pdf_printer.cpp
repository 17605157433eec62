#include "host/pdf_printer.h"

#include <algorithm>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/print_layout.h"
#include "host/printer_codes.h"
#include "host/utf8.h"

namespace korvante::host {
namespace {

struct PaperSize {
    double width;  // in points, 72 an inch
    double height;
};

// Letter is 8.5 by 11 inches, so 8.5 * 72 = 612 points wide; A4 is 210 mm wide, and 210 / 25.4 *
// 72 = 595.276.
PaperSize size_of(Paper paper) {
    return paper == Paper::Letter ? PaperSize{612, 792} : PaperSize{595.276, 841.890};
}

constexpr double kMargin = 18;      // a quarter inch all round, inside what printers reach
constexpr double kLinePitch = 12;   // six lines an inch, unless the page must hold more
constexpr double kPicaColumns = 80;
constexpr double kWideColumns = 132;
// Tolerance for comparing columns and widths, whose fractions may not add up exactly.
constexpr double kSlack = 1e-6;

// Unicode for the bytes the printer can print; a font for it must have every one.
std::u32string printable_glyphs() {
    std::u32string glyphs;
    // The space (20h) and the no-break space (FFh) leave no ink, so a font is not turned down for
    // lacking them.
    for (int byte = 0x21; byte <= 0xFE; ++byte)
        if (byte != 0x7F)
            glyphs += cp437_to_unicode(uint8_t(byte));
    return glyphs;
}

// The first monospaced font, DejaVu Sans Mono or Liberation Mono before others, that has
// every glyph of code page 437; null with a message when there is none.
// The file of the font found goes to font_file: cairo opens it again as the pages are drawn.
cairo_font_face_t* find_font(bool bold, std::string& error, std::filesystem::path& font_file) {
    FcPattern* pattern = FcPatternCreate();
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "monospace"})
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    const std::u32string glyphs = printable_glyphs();
    cairo_font_face_t* face = nullptr;
    for (int i = 0; fonts && i < fonts->nfont && !face; ++i) {
        FcPattern* font = fonts->fonts[i];
        int spacing = 0;
        FcCharSet* charset = nullptr;
        if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch ||
            spacing != FC_MONO ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
            continue;
        if (!std::all_of(glyphs.begin(), glyphs.end(),
                         [charset](char32_t c) { return FcCharSetHasChar(charset, c); }))
            continue;
        FcPattern* chosen = FcFontRenderPrepare(nullptr, pattern, font);
        face = cairo_ft_font_face_create_for_pattern(chosen);
        FcChar8* file = nullptr;
        if (FcPatternGetString(chosen, FC_FILE, 0, &file) == FcResultMatch && file)
            font_file = reinterpret_cast<const char*>(file);
        FcPatternDestroy(chosen);
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    if (!face)
        error = "no monospaced font with the line and block characters of code page 437 "
                "(install fonts-dejavu-core)";
    return face;
}

bool same_column(double a, double b) { return std::abs(a - b) < kSlack; }

bool blank(const PrintedGlyph& glyph) { return is_blank_character(glyph.byte); }

}  // namespace

// Every country code other than 1 gets A4, 0 included.
Paper paper_for_country(uint16_t country) {
    constexpr uint16_t kUnitedStates = 1;
    return country == kUnitedStates ? Paper::Letter : Paper::A4;
}

std::optional<Paper> paper_from_name(std::string_view name) {
    if (name == "a4" || name == "A4")
        return Paper::A4;
    if (name == "letter" || name == "Letter")
        return Paper::Letter;
    return std::nullopt;
}

// The cairo side: the two faces of the font, and while a document is drawn, its file,
// PDF surface and context.
struct PdfPrinter::Drawing {
    std::FILE* file = nullptr;
    // The errno of a failed write_out. Cairo passes on only its own general status, so the reason
    // for the message is kept here.
    int write_error = 0;
    PaperSize paper{};
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    cairo_font_face_t* faces[2] = {};  // regular, bold
    cairo_font_options_t* options = nullptr;
    // Of the regular face at a size of one point.
    double ascent = 0, descent = 0, advance = 0;

    ~Drawing() {
        close_document();
        for (cairo_font_face_t* face : faces)
            if (face)
                cairo_font_face_destroy(face);
        if (options)
            cairo_font_options_destroy(options);
    }

    static cairo_status_t write_out(void* closure, const unsigned char* data, unsigned length) {
        auto* self = static_cast<Drawing*>(closure);
        if (std::fwrite(data, 1, length, self->file) != length) {
            self->write_error = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    // A document written to `to`, which the caller closes; the empty string when it is
    // whole, else why not.
    std::string open_document(std::FILE* to) {
        file = to;
        write_error = 0;
        surface = cairo_pdf_surface_create_for_stream(&Drawing::write_out, this, paper.width,
                                                      paper.height);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "korvante");
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Printer output");
        cr = cairo_create(surface);
        return status(cairo_status(cr));
    }

    std::string finish_document() {
        std::string why = status(cairo_status(cr));
        cairo_destroy(cr);
        cr = nullptr;
        cairo_surface_finish(surface);
        if (why.empty())
            why = status(cairo_surface_status(surface));
        close_document();
        return why;
    }

    void close_document() {
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
        cr = nullptr;
        surface = nullptr;
        file = nullptr;
    }

    std::string status(cairo_status_t code) const {
        if (code == CAIRO_STATUS_SUCCESS)
            return "";
        return write_error ? std::string("cannot write: ") + std::strerror(write_error)
                           : std::string(cairo_status_to_string(code));
    }

    // Needs faces[0]. Measuring at one point lets draw_run reach a wanted size by one division:
    // line height over ascent + descent, column width over advance.
    void measure() {
        // Unhinted: the glyphs are placed to fractions of a point.
        options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_matrix_t unit, identity;
        cairo_matrix_init_identity(&unit);
        cairo_matrix_init_identity(&identity);
        cairo_scaled_font_t* font = cairo_scaled_font_create(faces[0], &unit, &identity, options);
        cairo_font_extents_t extents;
        cairo_scaled_font_extents(font, &extents);
        cairo_text_extents_t zero;
        // In a monospaced font the advance of one character serves for all.
        cairo_scaled_font_text_extents(font, "0", &zero);
        ascent = extents.ascent;
        descent = extents.descent;
        advance = zero.x_advance;
        cairo_scaled_font_destroy(font);
    }

    struct Grid {
        double cell;   // width of a pica column
        double pitch;  // height of a line
    };

    // Widths snap to 80 or 132 columns, and a still wider job sets its own count. On Letter, 80
    // columns give (612 - 36) / 80 = 7.2 points a cell; a job 100 wide is set as 132, about 4.36
    // points. The pitch shrinks only when the page needs it: 66 lines on Letter give 756 / 66 =
    // 11.45 points instead of 12. page_lines must not be 0, which the constructor sees to.
    Grid grid(const PrintLayout& layout, int page_lines) const {
        double columns = std::max(layout.widest, kPicaColumns);
        if (columns <= kPicaColumns + kSlack)
            columns = kPicaColumns;
        else if (columns <= kWideColumns + kSlack)
            columns = kWideColumns;
        return {(paper.width - 2 * kMargin) / columns,
                std::min(kLinePitch, (paper.height - 2 * kMargin) / page_lines)};
    }

    // Glyphs of one line and one style, side by side.
    void draw_run(std::span<const PrintedGlyph> run, const Grid& grid) {
        // The run must not be empty; its first glyph stands for the line, weight and width of all.
        const PrintedGlyph& head = run.front();
        // The glyph box fills the line, so that vertical lines and blocks join; the width
        // fills the column, narrower for condensed print and wider for double width.
        const double size_y = grid.pitch / (ascent + descent);
        const double size_x = grid.cell * head.width / advance;
        cairo_set_font_face(cr, faces[head.bold ? 1 : 0]);
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, size_x, size_y);
        cairo_set_font_matrix(cr, &matrix);
        cairo_set_font_options(cr, options);

        std::string text;
        for (const PrintedGlyph& glyph : run)
            append_utf8(text, cp437_to_unicode(glyph.byte));
        const double baseline = kMargin + head.line * grid.pitch + ascent * size_y;
        cairo_glyph_t* glyphs = nullptr;
        int glyph_count = 0;
        cairo_text_cluster_t* clusters = nullptr;
        int cluster_count = 0;
        cairo_text_cluster_flags_t flags{};
        if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), kMargin, baseline,
                                             text.data(), int(text.size()), &glyphs, &glyph_count,
                                             &clusters, &cluster_count,
                                             &flags) != CAIRO_STATUS_SUCCESS)
            return;
        // With one glyph for each byte, every glyph is moved to its own column, so that small
        // differences in advance cannot add up along the line. Otherwise cairo's own positions
        // stay.
        if (std::size_t(glyph_count) == run.size())
            for (std::size_t i = 0; i < run.size(); ++i)
                glyphs[i].x = kMargin + run[i].column * grid.cell;
        // Passing the text and clusters along with the glyphs lets the PDF keep the characters, so
        // that they can be searched and copied.
        cairo_show_text_glyphs(cr, text.data(), int(text.size()), glyphs, glyph_count, clusters,
                               cluster_count, flags);
        cairo_glyph_free(glyphs);
        cairo_text_cluster_free(clusters);
    }

    void draw_underline(const PrintedGlyph& glyph, const Grid& grid) {
        const double size_y = grid.pitch / (ascent + descent);
        // Two fifths of the way from the baseline to the bottom of the line.
        const double y = kMargin + glyph.line * grid.pitch + (ascent + descent * 0.4) * size_y;
        cairo_rectangle(cr, kMargin + glyph.column * grid.cell, y, glyph.width * grid.cell,
                        grid.pitch * 0.05);
        cairo_fill(cr);
    }

    void draw_page(const PrintedPage& page, const Grid& grid) {
        const auto& glyphs = page.glyphs;
        for (std::size_t first = 0; first < glyphs.size();) {
            // A run ends at a new line, a change of weight or width, or a gap, where the next
            // column is not the previous column plus its width.
            std::size_t last = first + 1;
            while (last < glyphs.size() && glyphs[last].line == glyphs[first].line &&
                   glyphs[last].bold == glyphs[first].bold &&
                   same_column(glyphs[last].width, glyphs[first].width) &&
                   same_column(glyphs[last].column,
                               glyphs[last - 1].column + glyphs[last - 1].width))
                ++last;
            // Blanks at both ends are trimmed and a run of blanks alone is not drawn; blanks
            // inside stay, so that words on a line share one run.
            std::size_t begin = first, end = last;
            while (begin < end && blank(glyphs[begin])) ++begin;
            while (end > begin && blank(glyphs[end - 1])) --end;
            if (begin < end)
                draw_run(std::span(glyphs).subspan(begin, end - begin), grid);
            first = last;
        }
        // Goes over all glyphs and not the trimmed runs, so that underlined blanks get their line
        // too.
        for (const PrintedGlyph& glyph : glyphs)
            if (glyph.underline)
                draw_underline(glyph, grid);
        // Ends the page even if nothing was drawn on it, so that blank pages keep their place.
        cairo_show_page(cr);
    }
};

namespace {

// Where the pages go: a regular file (or none yet) is replaced whole after every job, so
// that a reader opening it between jobs finds a complete PDF; a pipe or device is written
// once, when the printer finishes. A symbolic link is followed to the file it names.
bool replaced_per_job(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

std::filesystem::path link_target(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target;
}

// A new file ".NAME.XXXXXX" in the directory, opened for writing only (a confined run may
// make files there but not read them); its path goes to made.
int make_beside(const std::filesystem::path& directory, const std::string& name,
                std::string& made) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != sizeof random)
            return -1;
        std::string suffix;
        for (const unsigned char byte : random)
            suffix += kLetters[byte % (sizeof kLetters - 1)];
        made = (directory / ("." + name + "." + suffix)).string();
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

PdfPrinter::PdfPrinter(std::filesystem::path path, Paper paper, int page_lines)
    : path_(std::move(path)), page_lines_(std::max(page_lines, 1)),
      drawing_(std::make_unique<Drawing>()) {
    if (!set_up(paper))
        return;
    // The file is made (or emptied) now, so that a path that cannot be written stops the
    // run before it starts. A pipe or device stays open until the document is written to
    // it, so that its reader sees one stream.
    replace_per_job_ = replaced_per_job(path_);
    target_ = replace_per_job_ ? link_target(path_) : path_;
    std::FILE* file = std::fopen(target_.c_str(), "wb");
    if (!file) {
        fail(std::string("cannot open: ") + std::strerror(errno));
        return;
    }
    if (replace_per_job_)
        std::fclose(file);
    else
        stream_ = file;
}

PdfPrinter::PdfPrinter(Paper paper, int page_lines, JobHandler each_job)
    : path_("(print jobs)"), page_lines_(std::max(page_lines, 1)),
      drawing_(std::make_unique<Drawing>()), each_job_(std::move(each_job)) {
    set_up(paper);
}

bool PdfPrinter::set_up(Paper paper) {
    Drawing& d = *drawing_;
    d.paper = size_of(paper);
    std::string font_error;
    for (int bold = 0; bold < 2; ++bold) {
        std::filesystem::path font_file;
        d.faces[bold] = find_font(bold == 1, font_error, font_file);
        if (!font_file.empty())
            font_files_.push_back(font_file);
        if (!d.faces[bold]) {
            fail(font_error);
            return false;
        }
    }
    d.measure();
    return true;
}

// The message is lost here; a caller who wants it calls finish first.
PdfPrinter::~PdfPrinter() { finish(); }

// The job just ended, drawn alone in memory.
void PdfPrinter::hand_over_job() {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&bytes, &size);
    if (!memory) {
        fail(std::string("cannot draw a job: ") + std::strerror(errno));
        return;
    }
    const std::string why = draw_document(memory);
    std::fclose(memory);
    std::string pdf(bytes ? bytes : "", size);
    std::free(bytes);
    jobs_.clear();
    if (!why.empty()) {
        fail(why);
        return;
    }
    each_job_(std::move(pdf));
}

// Keeps the first failure, as later ones often only follow from it.
void PdfPrinter::fail(const std::string& what) {
    if (error_.empty())
        error_ = "printer PDF " + path_.string() + ": " + what;
}

void PdfPrinter::write(std::span<const uint8_t> bytes) {
    if (error_.empty() && drawing_)
        job_.insert(job_.end(), bytes.begin(), bytes.end());
}

void PdfPrinter::end_job() {
    if (!error_.empty() || job_.empty() || !drawing_)
        return;
    jobs_.push_back(std::move(job_));
    job_.clear();
    if (each_job_)
        hand_over_job();
    else if (replace_per_job_)
        replace_file();
}

std::string PdfPrinter::draw_document(std::FILE* file) {
    Drawing& d = *drawing_;
    std::string why = d.open_document(file);
    for (const std::vector<uint8_t>& job : jobs_) {
        if (!why.empty())
            break;
        const PrintLayout layout = lay_out_print_job(job, page_lines_);
        const Drawing::Grid grid = d.grid(layout, page_lines_);
        for (const PrintedPage& page : layout.pages)
            d.draw_page(page, grid);
        why = d.status(cairo_status(d.cr));
    }
    const std::string finished = d.finish_document();
    return why.empty() ? finished : why;
}

// Every job so far into a new file beside the old one, which takes its place only when it
// is whole: the old pages stay readable until then.
void PdfPrinter::replace_file() {
    const std::filesystem::path directory =
        target_.parent_path().empty() ? "." : target_.parent_path();
    std::string pattern;
    const int fd = make_beside(directory, target_.filename().string(), pattern);
    if (fd < 0) {
        fail(std::string("cannot write beside it: ") + std::strerror(errno));
        return;
    }
    // The permissions a file made by fopen would get, or those of the file it replaces.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(target_.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    (void)::fchmod(fd, mode);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(pattern.c_str());
        fail(std::string("cannot write: ") + std::strerror(errno));
        return;
    }
    std::string why = draw_document(file);
    if (why.empty() && (std::fflush(file) != 0 || ::fsync(fd) != 0))
        why = std::string("cannot write: ") + std::strerror(errno);
    if (std::fclose(file) != 0 && why.empty())
        why = std::string("cannot write: ") + std::strerror(errno);
    if (why.empty() && ::rename(pattern.c_str(), target_.c_str()) != 0)
        why = std::string("cannot replace it: ") + std::strerror(errno);
    if (!why.empty()) {
        ::unlink(pattern.c_str());
        fail(why);
        return;
    }
    written_ = true;
}

std::string PdfPrinter::finish() {
    if (!drawing_)
        return error_;
    end_job();
    if (each_job_) {
        // Every job went out as it ended.
    } else if (stream_) {
        // A pipe or device gets the document once.
        const std::string why = error_.empty() ? draw_document(stream_) : "";
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!why.empty())
            fail(why);
        else if (!closed)
            fail(std::string("cannot write: ") + std::strerror(errno));
    } else if (error_.empty() && !written_) {
        replace_file();  // no job at all: the document without pages
    }
    drawing_.reset();
    return error_;
}

}  // namespace korvante::host
