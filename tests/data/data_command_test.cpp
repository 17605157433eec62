// korvante-data run as a user runs it: files in a folder of their own, the command's
// output, exit status and what it left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/command_output.h"
#include "support/temp_dir.h"

namespace korvante::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBin = KORVANTE_BIN_DIR;

// Two kinds told apart by column 1, with a text, a number with a written point and a date.
constexpr const char* kOrdersLayout = R"(file = "ORDERS.DAT"

[[kind]]
name = "head"
select = { column = 1, value = "H" }

[[kind.field]]
name = "customer"
column = 2
length = 16

[[kind.field]]
name = "day"
column = 18
length = 6
type = "date"
format = "DDMMYY"

[[kind]]
name = "item"
select = { column = 1, value = "I" }

[[kind.field]]
name = "price"
column = 2
length = 15
type = "number"
decimals = 2
)";

// Records as the run-time writes them with TABs: blanks up to a multiple of 8 as TABs.
std::string data_file(const std::string& text) {
    std::string bytes = text + "\x1A";
    bytes.resize((bytes.size() + 249) / 250 * 250, '\0');
    return bytes;
}
const std::string kOrders = data_file("HM\x9A" "LLER\t\t 150695\r\n"  // MÜLLER, blanks to column 17
                                      "I\t   -3.50\r\n"
                                      "HBROWN\t\t 010100\r\n");

struct Outcome {
    int status;
    std::string said;
};

class DataTool : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "orders.toml", kOrdersLayout);
        write_file(dir / "ORDERS.DAT", kOrders);
    }
    Outcome run(const std::string& arguments) {
        const std::string said = command_output("cd " + shell_quoted(dir.path().string()) + " && " +
                                                shell_quoted((kBin / "korvante-data").string()) +
                                                " " + arguments + " 2>&1; echo \"status $?\"");
        const auto at = said.rfind("status ");
        return {std::atoi(said.c_str() + at + 7), said.substr(0, at)};
    }
    TempDir dir;
};

TEST_F(DataTool, KindsGoOutToCsvJsonLinesAndBackToTheSameBytes) {
    Outcome r = run("export ORDERS.DAT --layout orders.toml --out csv");
    ASSERT_EQ(r.status, 0) << r.said;
    EXPECT_EQ(read_file(dir / "csv/head.csv"),
              "record,customer,day\r\n1,MÜLLER,1995-06-15\r\n3,BROWN,2000-01-01\r\n");
    EXPECT_EQ(read_file(dir / "csv/item.csv"), "record,price\r\n2,-3.50\r\n");
    r = run("export ORDERS.DAT --layout orders.toml --format jsonl");
    EXPECT_EQ(r.said,
              "{\"kind\":\"head\",\"record\":1,\"customer\":\"MÜLLER\",\"day\":\"1995-06-15\"}\n"
              "{\"kind\":\"item\",\"record\":2,\"price\":-3.50}\n"
              "{\"kind\":\"head\",\"record\":3,\"customer\":\"BROWN\",\"day\":\"2000-01-01\"}\n");
    write_file(dir / "orders.jsonl", r.said);
    r = run("import orders.jsonl --layout orders.toml --out FROMJSON.DAT");
    ASSERT_EQ(r.status, 0) << r.said;
    EXPECT_EQ(read_file(dir / "FROMJSON.DAT"), kOrders);
    // The item file first: the record column puts the records back in their order.
    r = run("import csv/item.csv csv/head.csv --layout orders.toml --out NEW.DAT");
    ASSERT_EQ(r.status, 0) << r.said;
    EXPECT_EQ(read_file(dir / "NEW.DAT"), kOrders);
    // A new row without a record number goes after the others.
    write_file(dir / "item.csv", "price,record\r\n1.5,\r\n-3.5,2\r\n");
    r = run("import item.csv csv/head.csv --layout orders.toml --out MORE.DAT");
    ASSERT_EQ(r.status, 0) << r.said;
    EXPECT_EQ(read_file(dir / "MORE.DAT"),
              data_file("HM\x9A" "LLER\t\t 150695\r\nI\t   -3.50\r\nHBROWN\t\t 010100\r\nI\t    1.50\r\n"));
}

TEST_F(DataTool, ARandomFileKeepsItsRecordNumbersAndEmptySlots) {
    write_file(dir / "stock.toml", R"(file = "STOCK.DAT"
format = "random"
[[kind]]
name = "stock"
[[kind.field]]
name = "part"
column = 1
length = 4
[[kind.field]]
name = "count"
column = 5
length = 5
type = "number"
)");
    write_file(dir / "stock.csv", "record,part,count\n3,BOLT,12\n0,NUT,-4\n");
    Outcome r = run("import stock.csv --layout stock.toml --out STOCK.DAT");
    ASSERT_EQ(r.status, 0) << r.said;
    std::string expected(4 * 250, '\0');
    expected.replace(0, 9, "NUT    -4");
    expected.replace(750, 9, "BOLT   12");
    EXPECT_EQ(read_file(dir / "STOCK.DAT"), expected);
    r = run("export STOCK.DAT --layout stock.toml");
    EXPECT_EQ(r.said, "record,part,count\r\n0,NUT,-4\r\n3,BOLT,12\r\n");
}

// Every refusal names the place, exits with 1 or 2 and leaves no output behind.
TEST_F(DataTool, BadInputIsRefusedWithItsPlaceAndNothingIsWritten) {
    write_file(dir / "short.toml", std::string(kOrdersLayout) + R"(
[[kind.field]]
name = "note"
column = 17
length = 30
)");
    write_file(dir / "typo.toml", std::string(kOrdersLayout) + "\n[[kind.field]]\nname = \"x\"\ncolumn = 40\nlenght = 3\n");
    write_file(dir / "overlap.toml", "file = \"X.DAT\"\n[[kind]]\nname = \"k\"\n"
                                     "[[kind.field]]\nname = \"a\"\ncolumn = 1\nlength = 4\n"
                                     "[[kind.field]]\nname = \"b\"\ncolumn = 3\nlength = 2\n");
    write_file(dir / "open.toml", "file = \"X.DAT\"\n[[kind]]\nname = \"k\"\n"
                                  "[[kind.field]]\nname = \"a\"\ncolumn = 1\nlength = 4\n"
                                  "[[kind]]\nname = \"m\"\n"
                                  "[[kind.field]]\nname = \"a\"\ncolumn = 1\nlength = 4\n");
    write_file(dir / "NOMARK.DAT", "HBROWN\r\n");
    write_file(dir / "ODD.DAT", data_file("HBROWN\t\t 150695\r\nX123\r\n"));
    write_file(dir / "BADDATE.DAT", data_file("HBROWN\t\t 310295\r\n"));
    write_file(dir / "EXTRA.DAT", data_file("HBROWN\t\t 150695 NOTE\r\n"));
    write_file(dir / "head.csv", "record,customer,day\r\n1,\"SMITH,2020-01-01\r\n");
    write_file(dir / "long.csv", "customer,day\r\nA NAME FAR TOO LONG,2020-01-01\r\n");
    write_file(dir / "count.csv", "customer,day\r\nSMITH\r\n");
    write_file(dir / "other.csv", "customer,day,phone\r\nSMITH,2020-01-01,555\r\n");
    write_file(dir / "price.csv", "price\r\n12.345\r\n");
    write_file(dir / "rows.jsonl", "{\"kind\":\"item\",\"price\":1.5}\n{\"kind\":\"item\",\"price\":1.5,}\n");
    const struct {
        const char* arguments;
        int status;
        const char* said;
    } cases[] = {
        {"export ORDERS.DAT --layout short.toml --out out.csv --kind item",
         1, "ORDERS.DAT record 2 (line 2, block 1 byte 18): the record is 16 characters long; the fields of kind 'item' run to column 46 (field 'note')"},
        {"export ORDERS.DAT --layout typo.toml --out out.csv --kind item",
         2, "typo.toml:33:10: unknown key 'lenght' in a field of kind 'item'"},
        {"export ORDERS.DAT --layout overlap.toml --out out.csv",
         2, "overlap.toml:8:1: field 'b' of kind 'k' starts at column 3, inside field 'a' (columns 1-4)"},
        {"export ORDERS.DAT --layout open.toml --out out.csv",
         2, "open.toml:8:1: kind 'm' has no 'select', and neither has an earlier kind"},
        {"export NOMARK.DAT --layout orders.toml --out out.csv --kind item",
         1, "NOMARK.DAT is no sequential data file: it has no end mark (Ctrl-Z)"},
        {"export ODD.DAT --layout orders.toml --out out.csv --kind item",
         1, "ODD.DAT record 2 (line 2, block 1 byte 17): no kind of the layout takes this record"},
        {"export BADDATE.DAT --layout orders.toml --format sqlite --out out.csv",
         1, "BADDATE.DAT record 1 (line 1, block 1 byte 0): field 'day' (columns 18-23) is no date of the calendar: \"310295\""},
        {"export EXTRA.DAT --layout orders.toml --out out.csv --kind head",
         1, "EXTRA.DAT record 1 (line 1, block 1 byte 0): columns 25-28 hold \"NOTE\", which no field of kind 'head' takes"},
        {"import head.csv --layout orders.toml --out out.csv",
         1, "head.csv:2: a quoted field has no closing quote"},
        {"import long.csv --layout orders.toml --kind head --out out.csv",
         1, "long.csv:2 (row 1): field 'customer' is 19 characters long; the field holds 16"},
        {"import count.csv --layout orders.toml --kind head --out out.csv",
         1, "count.csv:2 (row 1): the row has 1 fields, the header row 2"},
        {"import other.csv --layout orders.toml --kind head --out out.csv",
         1, "other.csv:1: column 3 'phone' is no field of kind 'head'"},
        {"import price.csv --layout orders.toml --kind item --out out.csv",
         1, "price.csv:2 (row 1): field 'price' has 3 decimals; the field keeps 2"},
        {"import rows.jsonl --layout orders.toml --out out.csv",
         1, "rows.jsonl:2:28: expected '\"'"},
        {"import csv.csv --layout orders.toml --out ORDERS.DAT --force",
         2, "ORDERS.DAT is the application's data file ORDERS.DAT: import writes a new file only"},
        {"export ORDERS.DAT --layout orders.toml --kind head --out ORDERS.DAT",
         2, "ORDERS.DAT exists already; give --force to replace it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.said;
        EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
        EXPECT_FALSE(fs::exists(dir / "out.csv"));
        EXPECT_EQ(read_file(dir / "ORDERS.DAT"), kOrders);
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(DataTool, EveryCommandExplainsItsOptions) {
    for (const char* command : {"export", "import", "layout"}) {
        const Outcome r = run(std::string(command) + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.said.find("Usage: korvante-data " + std::string(command)), std::string::npos) << r.said;
    }
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("export ORDERS.DAT --layout orders.toml --frmat csv").status, 2);
}

}  // namespace
}  // namespace korvante::testing
