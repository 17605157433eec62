// The ledger sample as its users use it, run headless with key scripts: the screens at
// the waits, the printed report, the data files and their indexes afterwards.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dos/open_locks.h"
#include "ledger/ledger_run.h"
#include "support/pdf_reader.h"

namespace korvante::testing {
namespace {

// A line with each text at its column and blanks between them.
std::string place(std::initializer_list<std::pair<std::size_t, std::string>> parts) {
    // Parts are laid down in the order given. {{2, "Invoice"}, {18, "1"}} grows the line to 2
    // blanks, then to 9 characters, then pads it to 18 and ends at 19. No blanks follow the last
    // text, so a row compared with the result must have none either.
    std::string line;
    for (const auto& [column, text] : parts) {
        // replace() throws when its position lies past the end of the string, so the line is
        // padded up to the column first.
        if (line.size() < column) line.resize(column, ' ');
        // At the end of the line this appends. A part whose column lies inside the text already
        // there overwrites it instead of pushing it to the right.
        line.replace(column, text.size(), text);
    }
    return line;
}

// Amounts written with a decimal point, in the country's separator.
std::string in_country(std::string amount, char separator) {
    // Each point is replaced, so this suits single amounts and not whole sentences: the message
    // with "215.96" in it converts the amount alone and adds its full stop afterwards.
    std::replace(amount.begin(), amount.end(), '.', separator);
    return amount;
}

// The keys that enter and save one customer, starting from the customers screen and ending there,
// so calls can be strung together. The three Enters at the end finish the town, leave the
// telephone empty and answer the question whether to save.
std::string new_customer(const std::string& number, const std::string& name,
                         const std::string& street = "", const std::string& town = "") {
    return "{F2}" + number + "{Enter}" + name + "{Enter}" + street + "{Enter}" + town +
           "{Enter}{Enter}{Enter}";
}

// Splits at CR LF and leaves the line ends out. Text after the last CR LF is dropped, so "a\r\nb"
// gives just "a"; an empty line stays in the result as an empty string.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    // The condition sets end before the body uses it, and the next search starts two characters
    // on, behind the CR LF.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The whole script is played first and the checks come afterwards. Each add() gives a number that
// screen() later takes to show the screen as it stood after those keys, which is why the script is
// cut wherever a screen matters.
TEST_F(LedgerRun, ANewUserAddsACustomerFindsItPrintsTheReportAndQuits) {
    Keys k;
    // No keys at all: this is the screen the application shows by itself after starting.
    const std::size_t menu = k.add("");
    // F4 with an empty name looks for the first customer in name order, and here there is none.
    const std::size_t none_yet = k.add("{F1}{F4}{Enter}");
    // The keys stop short of the last Enter so that the question whether to save can be seen
    // before it is answered.
    const std::size_t typed = k.add("{F2}101{Enter}smith{Enter}1 high street{Enter}"
                                    "springfield{Enter}555 1234{Enter}");
    const std::size_t saved = k.add("{Enter}");
    const std::size_t found = k.add("{F4}smi{Enter}");
    const std::size_t printed = k.add("{F10}{F3}{Enter}");
    // Leaves the report, then the application. Without these keys the script would run out while
    // the application still waits, and the run would end with status 3 instead of 0.
    k.add("{Esc}{F10}");
    // An assertion, because the screens and files below mean nothing after a run that failed; what
    // the run wrote to stderr is shown with it.
    ASSERT_EQ(run(k.script()), 0) << read_file(out / "stderr.txt");

    // The first run made the data files and says so.
    EXPECT_EQ(row(screen(menu), 0), place({{2, "LEDGER   Customers and invoices"},
                                           {61, "06-15-1995  09:00"}}));
    EXPECT_EQ(row(screen(menu), 5), place({{10, "F1   Customers          add, find, change and "
                                               "delete customers"}}));
    EXPECT_EQ(row(screen(menu), 24),
              " New, empty data files were made in DATA\\. F1 and then F2 add a customer.");
    EXPECT_EQ(row(screen(none_yet), 24), " There are no customers yet; F2 adds one.");
    // Entry fields show letters in the other case, and ask before saving.
    EXPECT_EQ(row(screen(typed), 4), "  Name       SMITH");
    EXPECT_EQ(row(screen(typed), 24), " Save the new customer?");
    EXPECT_EQ(row(screen(typed), 23), "  Enter save   Home edit again   Esc cancel");
    EXPECT_EQ(row(screen(saved), 24), " Customer 101 is saved.");
    // The customer is found by the start of the name, typed in small letters although the name is
    // kept in capitals. The number stands right-aligned in its field, so it begins further right
    // than the name below it.
    const auto by_name = screen(found);
    EXPECT_EQ(row(by_name, 2), "  Number        101");
    EXPECT_EQ(row(by_name, 4), "  Name       SMITH");
    EXPECT_EQ(row(by_name, 5), "  Street     1 HIGH STREET");
    EXPECT_EQ(row(by_name, 24), " Customer 101.");
    EXPECT_EQ(row(screen(printed), 12), "  Printed: customers 1, invoices 0, pages 1.");
    EXPECT_EQ(row(screen(printed), 24), " The report is printed.");
    // After the application has ended it leaves all 25 rows of the screen empty.
    for (std::size_t r = 0; r < 25; ++r) EXPECT_EQ(row(final_screen(), r), "") << r;

    // The first argument is the mark at the start of a record: a blank for a customer in use, an
    // asterisk for a deleted one.
    EXPECT_EQ(records(data("CUSTOMER.DAT")),
              (std::vector<std::string>{customer_record(' ', "101", "SMITH", "1 HIGH STREET",
                                                        "SPRINGFIELD", "555 1234")}));
    expect_indexes_clean();
    const auto report = lines_of(printout());
    // Heading, blank line, column names, rule, one customer, rule, total and the closing form feed
    // make eight. The lines are indexed below, so a shorter report must stop the test here.
    ASSERT_EQ(report.size(), 8u) << printout();
    EXPECT_EQ(report[0], place({{0, "LEDGER   Customers and their invoices"},
                                {52, "06-15-1995"},
                                {68, "Page    1"}}));
    // Figures are right-aligned: the count ends at column 34, and the amounts end just before
    // columns 50, 65 and 80, so the four characters of 0.00 start at 46, 61 and 76.
    EXPECT_EQ(report[4], place({{3, "101"}, {7, left("SMITH", 24)}, {34, "0"}, {46, "0.00"},
                                {61, "0.00"}, {76, "0.00"}}));
    EXPECT_EQ(report[6], place({{0, "Total, customers: 1"}, {34, "0"}, {46, "0.00"},
                                {61, "0.00"}, {76, "0.00"}}));
    // The last page is thrown out by a form feed that has a line end of its own; lines_of() would
    // drop it otherwise.
    EXPECT_EQ(report[7], "\f");
}

// Three customers, a search by name and browsing on in name order, two invoices and the
// report on two pages, in a country with a decimal point and in one with a comma: the
// screens and the report show the country's separator, the data files the same cents.
TEST_F(LedgerRun, CustomersInvoicesAndAReportOfTwoPagesInEitherSeparator) {
    // The country decides both the separator and the way the date is written, on the screen and in
    // the report. The dates in the data files stay in one form.
    const struct {
        const char* country;
        char separator;
        const char* date;
    } countries[] = {{"us", '.', "06-15-1995"}, {"de", ',', "15.06.1995"}};
    for (const auto& c : countries) {
        SCOPED_TRACE(c.country);
        // Each country starts without data, so invoice numbers begin at 1 again and the same
        // records are expected both times.
        std::filesystem::remove_all(app / "DATA");
        const std::string sep(1, c.separator);
        Keys k;
        // The names run against the numbers: BROWN is 103, JONES 102 and SMITH 101. A search that
        // followed the number index by mistake would therefore show a different customer.
        k.add("{F1}" + new_customer("101", "smith", "1 high street", "springfield") +
              new_customer("102", "jones") + new_customer("103", "brown"));
        const std::size_t by_name = k.add("{F4}j{Enter}");
        // From JONES, number 102, the next in name order is SMITH, 101; in number order it would
        // have been BROWN, 103.
        const std::size_t next = k.add("{PgDn}");
        // SMITH is the last name, so this key leaves the same customer on the screen and only
        // brings a message.
        const std::size_t at_end = k.add("{PgDn}");
        const std::size_t by_number = k.add("{F3}103{Enter}");
        // Stops at the VAT rate, before it is accepted, so that the hint with the default rate can
        // be checked.
        const std::size_t rate = k.add("{F10}{F2}101{Enter}");
        // The first Enter keeps the rate of 20 per cent. Each invoice line then takes a text, a
        // quantity and a price, typed with the country's separator, and {End} closes the list of
        // lines.
        const std::size_t to_save = k.add("{Enter}widget{Enter}3{Enter}19" + sep +
                                          "99{Enter}service hours{Enter}1" + sep +
                                          "5{Enter}80{Enter}{End}");
        const std::size_t saved = k.add("{F2}");
        // After saving, the form asks for the next customer at once, so 103 follows without a trip
        // through the menu. The last Enter, with no customer number, goes back to the main menu,
        // where the next F3 opens the report.
        k.add("103{Enter}{Enter}repair{Enter}1{Enter}250{Enter}{End}{F2}{Enter}");
        // Sets two customers to a page, so that three customers need a second page; the last Enter
        // prints.
        const std::size_t printed = k.add("{F3}{Home}2{Enter}{Enter}");
        k.add("{Esc}{F10}");
        ASSERT_EQ(run(k.script(), {"--country", c.country}), 0) << read_file(out / "stderr.txt");

        EXPECT_EQ(row(screen(by_name), 4), "  Name       JONES");
        EXPECT_EQ(row(screen(by_name), 2), "  Number        102");
        EXPECT_EQ(row(screen(next), 4), "  Name       SMITH");
        EXPECT_EQ(row(screen(at_end), 4), "  Name       SMITH");
        EXPECT_EQ(row(screen(at_end), 24),
                  " No further customer in name order; F4 with no name starts from the first.");
        EXPECT_EQ(row(screen(by_number), 4), "  Name       BROWN");
        EXPECT_EQ(row(screen(rate), 0),
                  place({{2, "LEDGER   Invoice"}, {61, c.date}, {73, "09:00"}}));
        EXPECT_EQ(row(screen(rate), 2), "  Customer      101   SMITH");
        EXPECT_EQ(row(screen(rate), 3),
                  place({{2, "Invoice"}, {18, "1"}, {26, "Date"}, {31, c.date}}));
        EXPECT_EQ(row(screen(rate), 24),
                  " The VAT rate of this invoice in per cent; Enter alone keeps 20" + sep + "00.");
        EXPECT_EQ(row(screen(to_save), 4), "  VAT rate    20" + sep + "00  %");
        const auto lines = screen(to_save);
        // 3 times 19.99 is 59.97. The amounts are right-aligned, so this one starts at column 65
        // and the longer 120.00 on the next line, 1.5 times 80, at column 64.
        EXPECT_EQ(row(lines, 7), place({{3, "1"}, {6, "WIDGET"},
                                        {37, in_country("3.00", c.separator)},
                                        {49, in_country("19.99", c.separator)},
                                        {65, in_country("59.97", c.separator)}}));
        EXPECT_EQ(row(lines, 8), place({{3, "2"}, {6, "SERVICE HOURS"},
                                        {37, in_country("1.50", c.separator)},
                                        {49, in_country("80.00", c.separator)},
                                        {64, in_country("120.00", c.separator)}}));
        // 179.97 at 20 % is 35.994: the VAT is rounded to the cent.
        EXPECT_EQ(row(lines, 16),
                  place({{44, "Net amount"}, {64, in_country("179.97", c.separator)}}));
        EXPECT_EQ(row(lines, 17), place({{44, "VAT"}, {65, in_country("35.99", c.separator)}}));
        // The total adds the rounded VAT to the net amount: 179.97 + 35.99 = 215.96. The unrounded
        // sum would be 215.964.
        EXPECT_EQ(row(lines, 18), place({{44, "Total"}, {64, in_country("215.96", c.separator)}}));
        EXPECT_EQ(row(screen(saved), 24),
                  " Invoice 1 is saved: total " + in_country("215.96", c.separator) + ".");
        EXPECT_EQ(row(screen(printed), 12), "  Printed: customers 3, invoices 2, pages 2.");

        // Amounts are kept in cents, the same whatever the country's separator.
        EXPECT_EQ(records(data("INVOICE.DAT")),
                  (std::vector<std::string>{
                      "I" + right("101", 6) + right("1", 6) + "19950615" + right("2000", 6) +
                          right("17997", 14) + right("3599", 14) + right("21596", 14),
                      "L" + right("101", 6) + right("1", 6) + right("1", 2) + left("WIDGET", 24) +
                          right("300", 10) + right("1999", 12) + right("5997", 14),
                      "L" + right("101", 6) + right("1", 6) + right("2", 2) +
                          left("SERVICE HOURS", 24) + right("150", 10) + right("8000", 12) +
                          right("12000", 14),
                      "I" + right("103", 6) + right("2", 6) + "19950615" + right("2000", 6) +
                          right("25000", 14) + right("5000", 14) + right("30000", 14),
                      "L" + right("103", 6) + right("2", 6) + right("1", 2) + left("REPAIR", 24) +
                          right("100", 10) + right("25000", 12) + right("25000", 14),
                  }));
        // The control file holds the number the next invoice will get: 3 after invoices 1 and 2.
        EXPECT_EQ(records(data("CONTROL.DAT")), (std::vector<std::string>{right("3", 6)}));
        EXPECT_EQ(records(data("CUSTOMER.DAT")),
                  (std::vector<std::string>{
                      customer_record(' ', "101", "SMITH", "1 HIGH STREET", "SPRINGFIELD"),
                      customer_record(' ', "102", "JONES"), customer_record(' ', "103", "BROWN")}));
        expect_indexes_clean();

        const auto amount = [&](const char* a) { return in_country(a, c.separator); };
        const auto heading = [&](const char* page) {
            return place({{0, "LEDGER   Customers and their invoices"}, {52, c.date}, {68, page}});
        };
        const std::string columns =
            "Number Name                    Inv.            Net            VAT          Total";
        const std::string rule =
            "------ ------------------------ --- -------------- -------------- --------------";
        const auto customer = [&](const char* number, const char* name, const char* invoices,
                                  const char* net, const char* vat, const char* total) {
            // The amounts are converted before they are placed because their lengths give their
            // starting columns: 179.97 has six characters and starts at 50 - 6 = 44, while 0.00
            // starts at 46.
            const std::string n = amount(net), v = amount(vat), t = amount(total);
            return place({{0, right(number, 6)}, {7, left(name, 24)}, {31, right(invoices, 4)},
                          {50 - n.size(), n}, {65 - v.size(), v}, {80 - t.size(), t}});
        };
        // The form feed stands in front of the second page's heading, on the same line, and the
        // first page has none. The rule below the customers comes only before the total, not at
        // the page break. The totals add up as 179.97 + 250.00 = 429.97, 35.99 + 50.00 = 85.99 and
        // 215.96 + 300.00 = 515.96.
        EXPECT_EQ(lines_of(printout()),
                  (std::vector<std::string>{
                      heading("Page    1"), "", columns, rule,
                      customer("101", "SMITH", "1", "179.97", "35.99", "215.96"),
                      customer("102", "JONES", "0", "0.00", "0.00", "0.00"),
                      "\f" + heading("Page    2"), "", columns, rule,
                      customer("103", "BROWN", "1", "250.00", "50.00", "300.00"), rule,
                      place({{0, "Total, customers: 3"}, {34, "2"}, {44, amount("429.97")},
                             {60, amount("85.99")}, {74, amount("515.96")}}),
                      "\f"}));
    }
}

// A credit line (a negative price) makes the invoice's sums negative; the report prints
// them like any other amount, for the customer and in the grand total.
TEST_F(LedgerRun, ACreditLinePrintsItsNegativeAmountsInTheReport) {
    Keys k;
    k.add("{F1}" + new_customer("101", "smith") +
          "{F10}{F2}101{Enter}{Enter}refund{Enter}1{Enter}-10{Enter}widget{Enter}1{Enter}3"
          "{Enter}{End}{F2}{Enter}");
    const std::size_t printed = k.add("{F3}{Enter}");
    k.add("{Esc}{F10}");
    ASSERT_EQ(run(k.script()), 0) << read_file(out / "stderr.txt");
    EXPECT_EQ(row(screen(printed), 12), "  Printed: customers 1, invoices 1, pages 1.");
    const auto report = lines_of(printout());
    ASSERT_EQ(report.size(), 8u) << printout();
    EXPECT_EQ(report[4], place({{3, "101"}, {7, left("SMITH", 24)}, {34, "1"}, {45, "-7.00"},
                                {60, "-1.40"}, {75, "-8.40"}}));
    EXPECT_EQ(report[6], place({{0, "Total, customers: 1"}, {34, "1"}, {45, "-7.00"},
                                {60, "-1.40"}, {75, "-8.40"}}));
}

// The report again in a later run, drawn on the pages of a PDF: the data outlived the run.
TEST_F(LedgerRun, TheReportOnThePagesOfAPdf) {
    if (!have_pdf_tools()) GTEST_SKIP() << "needs pdftotext (poppler-utils)";
    // This run only enters customers and quits. The report is left to a second run, which has to
    // read them back from the data files.
    ASSERT_EQ(run("{F1}" + new_customer("101", "smith") + new_customer("102", "jones") +
                  new_customer("103", "brown") + "{F10}{F10}"),
              0);
    const std::filesystem::path pdf = out / "report.pdf";
    ASSERT_EQ(run("{F3}{Home}2{Enter}{Enter}{Esc}{F10}", {"--printer-pdf", pdf.string()}), 0);
    // The cell size, worked out for 80 columns across a letter page, turns the positions of the
    // text in the PDF back into rows of characters, indexed by page and then by line.
    const PdfPages pages = pdf_pages(pdf, printer_cell(kLetterWidth, 80));
    // Must hold before the pages are indexed. Two customers to a page put the third one on page 2.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0][0].find("Customers and their invoices"), std::string::npos) << pages[0][0];
    EXPECT_NE(pages[0][4].find("SMITH"), std::string::npos) << pages[0][4];
    // In the PDF the form feed has become a page break, so the heading is the first line of the
    // second page.
    EXPECT_NE(pages[1][0].find("Page    2"), std::string::npos) << pages[1][0];
    EXPECT_NE(pages[1].back().find("customers: 3"), std::string::npos) << pages[1].back();
}

// A name changed moves its key; a deleted customer loses both keys and is marked in the
// file; one with invoices is kept.
TEST_F(LedgerRun, ChangingAndDeletingCustomersMoveTheirKeys) {
    Keys k;
    k.add("{F1}" + new_customer("101", "smith") + new_customer("102", "jones") +
          "{F10}{F2}102{Enter}{Enter}advice{Enter}1{Enter}10{Enter}{End}{F2}{Enter}{F1}");
    const std::size_t changed = k.add("{F3}101{Enter}{F5}adams{Enter}{Enter}{Enter}{Enter}{Enter}");
    const std::size_t new_name = k.add("{F4}ad{Enter}");
    const std::size_t old_name = k.add("{F4}smi{Enter}");
    const std::size_t next_name = k.add("{F4}b{Enter}");
    const std::size_t asked = k.add("{F3}101{Enter}{F6}");
    const std::size_t deleted = k.add("{Enter}");
    const std::size_t gone = k.add("{F3}101{Enter}");
    const std::size_t kept = k.add("{F3}102{Enter}{F6}");
    k.add("{F10}{F10}");
    ASSERT_EQ(run(k.script()), 0) << read_file(out / "stderr.txt");

    EXPECT_EQ(row(screen(changed), 24), " Customer 101 is changed.");
    EXPECT_EQ(row(screen(new_name), 4), "  Name       ADAMS");
    EXPECT_EQ(row(screen(new_name), 2), "  Number        101");
    // The old name is no key any longer; a name that is not there shows the next one.
    EXPECT_EQ(row(screen(old_name), 24), " No name begins with SMI, and none comes after it.");
    EXPECT_EQ(row(screen(next_name), 4), "  Name       JONES");
    EXPECT_EQ(row(screen(next_name), 24), " No name begins with B; the next name is shown.");
    EXPECT_EQ(row(screen(asked), 24), " Delete customer 101?");
    EXPECT_EQ(row(screen(deleted), 24), " Customer 101 is deleted.");
    EXPECT_EQ(row(screen(gone), 24), " There is no customer 101.");
    EXPECT_EQ(row(screen(kept), 24), " Customer 102 has invoices and is kept.");

    EXPECT_EQ(records(data("CUSTOMER.DAT")),
              (std::vector<std::string>{customer_record('*', "101", "ADAMS"),
                                        customer_record(' ', "102", "JONES")}));
    expect_indexes_clean();
    const std::string names =
        command_output(quoted((kBinDir / "korvante-index").string()) + " dump " +
                       quoted(data("CUSTNAME.IDX").string()) + " --csv");
    EXPECT_EQ(names.find(",key,,SMITH"), std::string::npos) << names;
    EXPECT_NE(names.find(",key,,JONES"), std::string::npos) << names;
}

// However the run ends, what was saved is in the files and the indexes check clean; the
// form being filled in when it ended is not.
TEST_F(LedgerRun, EverySavedRecordOutlivesEveryEnding) {
    // Two customers and invoice 1 are saved, then a third customer is begun. No Enter follows
    // "half", so that form is still open when each of the endings strikes.
    const std::string work = "{F1}" + new_customer("101", "smith") +
                             new_customer("102", "jones") +
                             "{F10}{F2}101{Enter}{Enter}widget{Enter}2{Enter}5{Enter}{End}{F2}"
                             "{Enter}{F1}{F2}103{Enter}half";
    const struct {
        const char* ending;
        const char* keys;
        int status;
        const char* last_row;
    } endings[] = {
        {"quit", "{End}{Esc}{F10}{F10}", 0, ""},
        {"Ctrl-C", "{Ctrl-C}", 4, "ERROR 5F"},
        {"the key script used up", "", 3, "  Name       HALF"},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        std::filesystem::remove_all(app / "DATA");
        EXPECT_EQ(run(work + e.keys), e.status);
        const auto last = final_screen();
        // An entry that begins with ERROR is looked for at the start of the top row, since the
        // rest of that row is not fixed here. The others are compared with row 4, where the form
        // has its name field: empty after quitting, still showing HALF when the keys ran out.
        if (std::string(e.last_row).starts_with("ERROR")) {
            EXPECT_EQ(row(last, 0).substr(0, 8), e.last_row);
        } else {
            EXPECT_EQ(row(last, 4), e.last_row);
        }
        // Customer 103 was never confirmed, so it is in none of the outcomes.
        EXPECT_EQ(records(data("CUSTOMER.DAT")),
                  (std::vector<std::string>{customer_record(' ', "101", "SMITH"),
                                            customer_record(' ', "102", "JONES")}));
        // One record for the invoice itself and one for its single line.
        EXPECT_EQ(records(data("INVOICE.DAT")).size(), 2u);
        EXPECT_EQ(records(data("CONTROL.DAT")), (std::vector<std::string>{right("2", 6)}));
        expect_indexes_clean();
    }
}

std::vector<std::string> lines_of_text(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The entries in use of an index: the key and the offset in the data file of the record
// each names.
struct IndexEntry {
    std::string key;
    std::size_t offset;
};
std::vector<IndexEntry> entries_in_use(const std::filesystem::path& index) {
    const std::string csv = command_output(quoted((kBinDir / "korvante-index").string()) +
                                           " dump --csv " + quoted(index.string()));
    std::vector<IndexEntry> entries;
    for (const std::string& line : lines_of_text(csv)) {
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            const std::size_t comma = line.find(',', at);
            fields.push_back(line.substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        // block,role,level,byte,kind,value,key,key_hex,path_slot,record_block,record_position
        if (fields.size() < 11 || fields[4] != "key") continue;
        entries.push_back({fields[6], (std::stoul(fields[9]) - 1) * 250 + std::stoul(fields[10])});
    }
    return entries;
}

// The text up to the first end mark is whole records.
bool ends_in_mark_after_whole_records(const std::string& data) {
    const std::size_t mark = data.find('\x1A');
    return mark != std::string::npos && (mark == 0 || data.compare(mark - 2, 2, "\r\n") == 0);
}

// The name entries whose key is not the name their record holds: what a change of a
// customer's name stopped in the middle leaves (the key of the other name).
std::vector<IndexEntry> stale_name_keys(const std::filesystem::path& dir) {
    const std::string customers = read_file(dir / "CUSTOMER.DAT");
    std::vector<IndexEntry> stale;
    for (const IndexEntry& e : entries_in_use(dir / "CUSTNAME.IDX"))
        if (e.offset + 31 > customers.size() || customers.compare(e.offset + 7, 24, e.key) != 0)
            stale.push_back(e);
    return stale;
}

// What the ledger promises of its files whatever stopped it: every index checks clean (its
// entries name records with their keys; a customer or invoice appended before its keys is
// not saved, and only counted) but for at most one name key of a customer whose change
// was cut short, both text files end in a mark after whole records, every customer of the
// number index is found under the name its record holds, every invoice the index names is
// followed by its item lines, and the invoice numbers the index names are 1, 2, 3 ...
// without a gap or a repeat.
void expect_ledger_sound(const std::filesystem::path& dir) {
    const std::vector<IndexEntry> stale = stale_name_keys(dir);
    EXPECT_LE(stale.size(), 1u);
    if (stale.empty()) expect_ledger_indexes_clean(dir, IndexCoverage::EntriesOnly);
    const std::string customers = read_file(dir / "CUSTOMER.DAT");
    const std::string invoices = read_file(dir / "INVOICE.DAT");
    EXPECT_TRUE(ends_in_mark_after_whole_records(customers));
    EXPECT_TRUE(ends_in_mark_after_whole_records(invoices));
    std::vector<std::size_t> named_by_name;
    for (const IndexEntry& e : entries_in_use(dir / "CUSTNAME.IDX"))
        if (customers.compare(e.offset + 7, 24, e.key) == 0) named_by_name.push_back(e.offset);
    std::vector<std::size_t> customers_by_number;
    for (const IndexEntry& e : entries_in_use(dir / "CUSTNUM.IDX")) {
        customers_by_number.push_back(e.offset);
        EXPECT_NE(std::find(named_by_name.begin(), named_by_name.end(), e.offset),
                  named_by_name.end())
            << "customer " << e.key << " is not found by its name";
    }
    for (const IndexEntry& e : stale)
        EXPECT_NE(std::find(customers_by_number.begin(), customers_by_number.end(), e.offset),
                  customers_by_number.end())
            << "the name key " << e.key << " names no customer";
    std::vector<long> numbers;
    for (const IndexEntry& e : entries_in_use(dir / "INVOICE.IDX")) {
        ASSERT_LT(e.offset, invoices.size());
        const std::size_t end = invoices.find("\r\n", e.offset);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(invoices[e.offset], 'I') << e.key;
        EXPECT_EQ(invoices.substr(end + 2, 1), "L") << "invoice " << e.key << " has no item line";
        numbers.push_back(std::stol(e.key.substr(6)));
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], long(i + 1));
}

// A session that adds a customer, changes another one's name and adds an invoice, stopped
// before each of its host writes in turn: afterwards the ledger is sound, and the next
// session saves a customer and an invoice, which leaves it sound as well.
TEST_F(LedgerRun, ASessionStoppedBeforeAnyWriteLeavesTheLedgerSound) {
    const std::string invoice_for_101 =
        "{F2}101{Enter}{Enter}widget{Enter}2{Enter}5{Enter}{End}{F2}{Enter}{F10}";
    ASSERT_EQ(run("{F1}" + new_customer("101", "smith") + "{F10}" + invoice_for_101), 0);
    TempDir start;
    std::filesystem::copy(app / "DATA", start.path());
    const std::string session = "{F1}" + new_customer("102", "jones") +
                                "{F3}101{Enter}{F5}adams{Enter}{Enter}{Enter}{Enter}{Enter}"
                                "{F10}{F2}102{Enter}{Enter}gadget{Enter}3{Enter}7{Enter}{End}"
                                "{F2}{Enter}{F10}";
    const std::string next = "{F1}" + new_customer("103", "brown") + "{F10}" + invoice_for_101;
    int stops = 0;
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("stopped before write " + std::to_string(n));
        std::filesystem::remove_all(app / "DATA");
        std::filesystem::copy(start.path(), app / "DATA");
        stop_before_write = n;
        const int status = run(session);
        stop_before_write = 0;
        if (status != -1) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(records(data("CUSTOMER.DAT")),
                      (std::vector<std::string>{customer_record(' ', "101", "ADAMS"),
                                                customer_record(' ', "102", "JONES")}));
            break;
        }
        ++stops;
        expect_ledger_sound(app / "DATA");
        const std::size_t invoices = entries_in_use(data("INVOICE.IDX")).size();
        ASSERT_EQ(run(next), 0);
        expect_ledger_sound(app / "DATA");
        EXPECT_EQ(entries_in_use(data("INVOICE.IDX")).size(), invoices + 1);
        const std::vector<std::string> saved = records(data("CUSTOMER.DAT"));
        EXPECT_EQ(saved.back(), customer_record(' ', "103", "BROWN"));
        if (HasFailure()) return;
    }
    std::printf("a ledger session stopped at each of its %d writes\n", stops);
    EXPECT_GT(stops, 5);
}

// A data file with a TAB in a record (edited by hand, say), which the application's files
// may not hold: the error trap puts the error on the message line, and the application
// goes on and ends as usual.
TEST_F(LedgerRun, AnErrorIsShownOnTheMessageLineAndTheApplicationGoesOn) {
    ASSERT_EQ(run("{F1}" + new_customer("101", "smith") + "{F10}{F10}"), 0);
    std::string customers = read_file(data("CUSTOMER.DAT"));
    // The blank right after the five letters of SMITH becomes the TAB. One character replaces
    // another, so the record keeps its length and the index still leads to it.
    customers[customers.find("SMITH ") + 5] = '\t';
    write_file(data("CUSTOMER.DAT"), customers);
    Keys k;
    // The file was changed between two runs, and the error comes up when this search reads the
    // record.
    const std::size_t looked = k.add("{F1}{F3}101{Enter}");
    const std::size_t menu = k.add("{F10}");
    k.add("{F10}");
    // The error was handled inside the application, so the run still ends with status 0.
    EXPECT_EQ(run(k.script()), 0) << read_file(out / "stderr.txt");
    EXPECT_EQ(row(screen(looked), 24),
              "  Error 50 A data file holds a TAB, which the application does not write.");
    EXPECT_EQ(row(screen(menu), 3), "         Main menu");
}

// Data files and index files belong together: with one of them missing, or there but not
// opening as an index, the start makes nothing new, names the files and ends.
TEST_F(LedgerRun, AStartWithAnIndexMissingOrDamagedMakesNothing) {
    // Each entry damages the name index in its own way and gives the first line of the message
    // expected for it. The lambdas capture nothing, which lets them be kept as plain function
    // pointers.
    const struct {
        const char* fault;
        void (*make)(const std::filesystem::path& index);
        const char* said;
    } faults[] = {
        {"missing", [](const std::filesystem::path& index) { std::filesystem::remove(index); },
         "  Of the customer files CUSTOMER.DAT, CUSTNUM.IDX and CUSTNAME.IDX in DATA\\"},
        {"damaged",
         [](const std::filesystem::path& index) {
             write_file(index, read_file(index).substr(0, 250));  // the header block alone
         },
         "  DATA\\CUSTNAME.IDX is there, but it does not open as the file it should be."},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        std::filesystem::remove_all(app / "DATA");
        // A complete set of files is made first, so the name index is the only thing wrong at the
        // next start.
        ASSERT_EQ(run("{F1}" + new_customer("101", "smith") + "{F10}{F10}"), 0);
        f.make(data("CUSTNAME.IDX"));
        // Taken after the damage and compared again after the start, to show that the application
        // neither rebuilt nor touched the index.
        const std::string left_as_it_was = read_file(data("CUSTNAME.IDX"));
        // A single key is enough: the message waits for it, and then the application ends by
        // itself with status 0.
        EXPECT_EQ(run("x"), 0);
        EXPECT_EQ(row(screen(1), 4), f.said);
        EXPECT_EQ(row(screen(1), 8), "  The application cannot start. Press a key to end.");
        EXPECT_EQ(read_file(data("CUSTNAME.IDX")), left_as_it_was);
        // The customer entered before the damage is still in the data file, so the refused start
        // did not replace it with an empty one.
        EXPECT_EQ(records(data("CUSTOMER.DAT")).size(), 1u);
    }
}

// Desks that start at once look for the data files one at a time, each holding
// DATA\\START.LCK meanwhile (as a desk's DOS handle holds a file). A desk that holds it
// for half a minute, stopped in its start, keeps this start from making or opening
// anything, and the screen says why.
TEST_F(LedgerRun, AStartWaitsForAnotherDeskLookingForTheFilesAndSaysWhyItGivesUp) {
    fs::create_directories(app / "DATA");
    const int other_desk = ::open(data("START.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other_desk, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = dos::kOpenLockOffset;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(other_desk, F_OFD_SETLK, &lock), 0);
    const int status = run("x");
    ::close(other_desk);
    EXPECT_EQ(status, 0) << read_file(out / "stderr.txt");
    // One line names the file in use, not one a try.
    const std::string errors = read_file(out / "stderr.txt");
    const std::string line = data("START.LCK").string() + " is in use by another session";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    EXPECT_EQ(errors.find(line), errors.rfind(line)) << errors.substr(0, 2000);
    EXPECT_EQ(row(screen(1), 4),
              "  Another desk has been opening the data files in DATA\\ for half a minute.");
    EXPECT_EQ(row(screen(1), 5), "  Start again once it shows its menu.");
    EXPECT_EQ(row(screen(1), 8), "  The application cannot start. Press a key to end.");
    EXPECT_FALSE(fs::exists(data("CUSTOMER.DAT")));
    EXPECT_FALSE(fs::exists(data("CONTROL.DAT")));
    // Once no other desk holds it, the start makes the files and goes on to the menu.
    ASSERT_EQ(run("{F10}"), 0) << read_file(out / "stderr.txt");
    EXPECT_EQ(row(screen(1), 24),
              " New, empty data files were made in DATA\\. F1 and then F2 add a customer.");
}

}  // namespace
}  // namespace korvante::testing
