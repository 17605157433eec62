// The ledger's data out and back with korvante-data: its files exported through the
// layouts it ships, the SQLite export's total against the printed report, and the CSV
// imported into new data files, indexed again, on which the report prints the same text.
#include <sqlite3.h>

#include "ledger_run.h"

namespace korvante::testing {
namespace {

const fs::path kLayouts = fs::path(KORVANTE_SOURCE_DIR) / "samples/ledger/layouts";

std::string tool(const char* name) { return quoted((kBinDir / name).string()); }

// Runs a command; gives what it said, with "status N" at the end.
std::string said(const std::string& command) {
    return command_output(command + " 2>&1; echo \"status $?\"");
}
bool ran(const std::string& output) { return output.ends_with("status 0\n"); }

// The one value of an SQL query on a database file.
std::string query(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value = "(no value)";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        else
            value = sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

class LedgerData : public LedgerRun {};

TEST_F(LedgerData, ExportedImportedAndIndexedAgainTheReportPrintsTheSame) {
    const std::string customers =
        "{F1}{F2}101{Enter}smith{Enter}1 high street{Enter}springfield{Enter}555 0101{Enter}{Enter}"
        "{F2}102{Enter}miller, \"jo\"{Enter}{Enter}{Enter}{Enter}{Enter}"  // a comma, quotes
        "{F2}103{Enter}brown{Enter}{Enter}{Enter}{Enter}{Enter}{F10}";
    const std::string invoices =
        "{F2}101{Enter}{Enter}widget{Enter}3{Enter}19.99{Enter}"
        "credit{Enter}1{Enter}-5.00{Enter}{End}{F2}"  // a credit line: a negative price
        "103{Enter}{Enter}repair{Enter}1{Enter}250{Enter}{End}{F2}{Enter}";
    const std::string report = "{F3}{Enter}{Esc}{F10}";
    ASSERT_EQ(run(customers + invoices + report), 0) << read_file(out / "stderr.txt");
    const std::string printed = printout();
    ASSERT_NE(printed.find("Total, customers: 3"), std::string::npos) << printed;

    // The customers as CSV, with the right columns; the invoice file's two kinds.
    const fs::path csv = out / "csv";
    const std::string data_tool = tool("korvante-data");
    const auto export_csv = [&](const char* file, const char* layout, const fs::path& to) {
        return said(data_tool + " export " + quoted(data(file).string()) + " --layout " +
                    quoted((kLayouts / layout).string()) + " --out " + quoted(to.string()));
    };
    fs::create_directories(csv);
    std::string r = export_csv("CUSTOMER.DAT", "customer.toml", csv / "customer.csv");
    ASSERT_TRUE(ran(r)) << r;
    r = export_csv("INVOICE.DAT", "invoice.toml", csv / "invoice");
    ASSERT_TRUE(ran(r)) << r;
    r = export_csv("CONTROL.DAT", "control.toml", csv / "control.csv");
    ASSERT_TRUE(ran(r)) << r;
    EXPECT_EQ(read_lines(csv / "customer.csv"),
              (std::vector<std::string>{"record,status,number,name,street,town,phone\r",
                                        "1,,101,SMITH,1 HIGH STREET,SPRINGFIELD,555 0101\r",
                                        "2,,102,\"MILLER, \"\"JO\"\"\",,,\r", "3,,103,BROWN,,,\r"}));
    EXPECT_EQ(read_lines(csv / "invoice/line.csv")[2],
              "3,101,1,2,CREDIT,1.00,-5.00,-5.00\r");

    // The SQLite export's sum of the invoices is the report's grand total.
    r = said(data_tool + " export " + quoted(data("INVOICE.DAT").string()) + " --layout " +
             quoted((kLayouts / "invoice.toml").string()) + " --format sqlite --out " +
             quoted((out / "invoice.db").string()));
    ASSERT_TRUE(ran(r)) << r;
    const std::string total = query(out / "invoice.db", "SELECT printf('%.2f', SUM(total)) FROM invoice");
    EXPECT_EQ(total, "365.96");
    const std::string total_line = printed.substr(printed.find("Total, customers: 3"));
    EXPECT_EQ(total_line.substr(0, total_line.find('\r')).substr(80 - total.size()), total);
    EXPECT_EQ(query(out / "invoice.db", "SELECT SUM(amount) FROM line WHERE price < 0"), "-5.0");

    // Back into new data files, beside the application's, which are put aside.
    fs::rename(app / "DATA", out / "DATA.old");
    fs::create_directories(app / "DATA");
    const auto import_csv = [&](const std::string& csv_files, const char* layout, const char* file) {
        return said(data_tool + " import " + csv_files + " --layout " +
                    quoted((kLayouts / layout).string()) + " --out " + quoted(data(file).string()));
    };
    r = import_csv(quoted((csv / "customer.csv").string()), "customer.toml", "CUSTOMER.DAT");
    ASSERT_TRUE(ran(r)) << r;
    r = import_csv(quoted((csv / "invoice/invoice.csv").string()) + " " +
                       quoted((csv / "invoice/line.csv").string()),
                   "invoice.toml", "INVOICE.DAT");
    ASSERT_TRUE(ran(r)) << r;
    r = import_csv(quoted((csv / "control.csv").string()), "control.toml", "CONTROL.DAT");
    ASSERT_TRUE(ran(r)) << r;
    for (const char* file : {"CUSTOMER.DAT", "INVOICE.DAT", "CONTROL.DAT"})
        EXPECT_EQ(read_file(data(file)), read_file(out / "DATA.old" / file)) << file;

    // The indexes made again from the new data files.
    const std::string index_tool = tool("korvante-index");
    for (const char* index : {"CUSTNUM.IDX", "CUSTNAME.IDX", "INVOICE.IDX"})
        fs::copy_file(kLedgerApp / "EMPTY" / index, data(index));
    const auto rebuild = [&](const char* index, const char* file, const std::string& rest) {
        return said(index_tool + " rebuild " + quoted(data(index).string()) + " --data " +
                    quoted(data(file).string()) + " " + rest);
    };
    r = rebuild("CUSTNUM.IDX", "CUSTOMER.DAT", "--key 2:6");
    ASSERT_TRUE(ran(r)) << r;
    r = rebuild("CUSTNAME.IDX", "CUSTOMER.DAT", "--key 8:24");
    ASSERT_TRUE(ran(r)) << r;
    // The invoice index holds the invoice lines only. Without a filter of the records in
    // korvante-index, it is rebuilt from the application's own index, whose entries name
    // the same places in the new file, which is the old one byte for byte.
    if (said(index_tool + " rebuild --help").find("--where") != std::string::npos) {
        r = rebuild("INVOICE.IDX", "INVOICE.DAT", "--key 2:12 --where 1=I");
    } else {
        fs::copy_file(out / "DATA.old/INVOICE.IDX", data("INVOICE.IDX"),
                      fs::copy_options::overwrite_existing);
        r = said(index_tool + " rebuild " + quoted(data("INVOICE.IDX").string()));
    }
    ASSERT_TRUE(ran(r)) << r;
    expect_indexes_clean();

    ASSERT_EQ(run(report), 0) << read_file(out / "stderr.txt");
    EXPECT_EQ(printout(), printed);
}

// The layout proposed from the ledger's modules has the columns the shipped one has.
TEST_F(LedgerData, TheModulesProposeALayoutOfTheInvoiceFile) {
    const std::string proposal = said(tool("korvante-data") + " layout INVOICE.DAT " +
                                      quoted(kLedgerApp.string()) + " --out " +
                                      quoted((out / "proposal.toml").string()));
    ASSERT_TRUE(ran(proposal)) << proposal;
    const std::string text = read_file(out / "proposal.toml");
    EXPECT_NE(text.find("tabs = false"), std::string::npos) << text;
    EXPECT_NE(text.find("select = { column = 1, value = \"I\" }"), std::string::npos) << text;
    EXPECT_NE(text.find("select = { column = 1, value = \"L\" }"), std::string::npos) << text;
    // The fields' columns and lengths, kind by kind, as records.inc gives them.
    std::vector<std::string> fields;
    for (std::size_t at = text.find("column = "); at != std::string::npos; at = text.find("column = ", at + 1)) {
        if (text.compare(at - 11, 9, "select = ") == 0 || text[at - 2] == '{') continue;
        const std::size_t line_end = text.find('\n', at);
        const std::size_t length_at = text.find("length = ", at);
        fields.push_back(text.substr(at + 9, line_end - at - 9) + ":" +
                         text.substr(length_at + 9, text.find('\n', length_at) - length_at - 9));
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"2:6", "8:6", "14:8", "22:6", "28:14", "42:14", "56:14",
                                                "2:6", "8:6", "14:2", "16:24", "40:10", "50:12", "62:14"}));
}

}  // namespace
}  // namespace korvante::testing
