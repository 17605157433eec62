#include "sqlite_output.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "tool_error.h"

namespace korvante::datatool {

namespace {

using indextool::ToolError;

std::string quoted_name(const std::string& name) { return "\"" + name + "\""; }

const char* column_type(const Field& f) {
    switch (f.type) {
    case FieldType::Number: return f.decimals ? "REAL" : "INTEGER";
    case FieldType::Date:
    case FieldType::Text: break;
    }
    return "TEXT";
}

class Database {
public:
    explicit Database(const std::filesystem::path& path) : path_(path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail("cannot open");
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot write");
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail("cannot write");
        return st;
    }
    [[noreturn]] void fail(const char* what) {
        throw ToolError(std::string(what) + " the database " + path_.string() + ": " + sqlite3_errmsg(db_));
    }

private:
    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
};

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

}  // namespace

void write_sqlite(const std::filesystem::path& target, const Layout& layout,
                  const std::vector<Record>& records, const indextool::ProgressOutput& progress) {
    const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string pattern = (dir / name).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw ToolError("cannot write in " + dir.string());
    ::close(fd);
    const std::filesystem::path temporary = pattern;
    try {
        {
            Database db(temporary);
            db.exec("BEGIN");
            std::map<const RecordKind*, std::unique_ptr<Statement>> inserts;
            for (const RecordKind& kind : layout.kinds) {
                std::string create = "CREATE TABLE " + quoted_name(kind.name) + " (record INTEGER PRIMARY KEY";
                std::string insert = "INSERT INTO " + quoted_name(kind.name) + " VALUES (?";
                for (const Field& f : kind.fields) {
                    create += ", " + quoted_name(f.name) + " " + column_type(f);
                    insert += ", ?";
                }
                db.exec(create + ")");
                auto st = std::make_unique<Statement>();
                st->st = db.prepare(insert + ")");
                inserts.emplace(&kind, std::move(st));
            }
            indextool::Progress bar(progress, "writing " + target.filename().string(), records.size());
            uint64_t written = 0;
            for (const Record& r : records) {
                bar.update(++written);
                sqlite3_stmt* st = inserts.at(r.kind)->st;
                sqlite3_bind_int64(st, 1, sqlite3_int64(r.number));
                for (std::size_t i = 0; i < r.values.size(); ++i) {
                    const int at = int(i) + 2;
                    // The column's type turns the text of a number into INTEGER or REAL.
                    if (r.values[i]) sqlite3_bind_text(st, at, r.values[i]->c_str(), int(r.values[i]->size()), SQLITE_TRANSIENT);
                    else sqlite3_bind_null(st, at);
                }
                if (sqlite3_step(st) != SQLITE_DONE) db.fail("cannot write");
                sqlite3_reset(st);
            }
            inserts.clear();
            db.exec("COMMIT");
            bar.finish();
        }
        const int sync = ::open(temporary.c_str(), O_RDONLY);
        if (sync >= 0) {
            ::fsync(sync);
            ::close(sync);
        }
        std::filesystem::rename(temporary, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace korvante::datatool
