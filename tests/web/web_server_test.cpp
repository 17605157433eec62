// korvante-web as a user and a browser meet it: passwd, the login page, a wrong password,
// WebSockets refused without the session or from another origin, and a session on the
// ledger: its menu, keys, a print job to download, and a reload that finds the same screen.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "host/key_script.h"
#include "host/remote_protocol.h"
#include "host/screen_snapshot.h"
#include "host/screen_lines.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace korvante::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using host::remote::Type;

const fs::path kBin = KORVANTE_BIN_DIR;
const fs::path kLedgerApp = LEDGER_APP_DIR;

std::string passwd(const fs::path& users, const std::string& user, const std::string& password) {
    return command_output("printf '%s\\n' " + shell_quoted(password) + " | " +
                          shell_quoted((kBin / "korvante-web").string()) + " passwd " + user +
                          " --users " + shell_quoted(users.string()) + " 2>&1; echo \"status $?\"");
}

// korvante-web on a port of its own, on a copy of the ledger.
class WebServerRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kLedgerApp / "ADSTART.OLY"))
            GTEST_SKIP() << "the ledger was not built (the build needs nasm)";
        fs::copy(kLedgerApp, app.path(), fs::copy_options::recursive);
        ASSERT_NE(passwd(users(), "anna", "right horse").find("status 0"), std::string::npos);
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        server_ = ::fork();
        if (server_ == 0) {
            ::dup2(err[1], 2);
            ::close(err[0]);
            const std::string bin = (kBin / "korvante-web").string(), u = users().string(),
                              a = app.path().string();
            ::execl(bin.c_str(), bin.c_str(), "--listen", "127.0.0.1:0", "--users", u.c_str(),
                    "--app", a.c_str(), "--reattach-seconds", "30", "--clock", "09:00:00",
                    "--date", "1995-06-15", "--printer-job-gap", "0.2", nullptr);
            ::_exit(127);
        }
        ::close(err[1]);
        // "korvante-web: listening on 127.0.0.1:PORT"
        std::string line;
        char c;
        while (::read(err[0], &c, 1) == 1 && c != '\n') line += c;
        errors_ = err[0];
        const auto colon = line.rfind(':');
        ASSERT_NE(colon, std::string::npos) << line;
        port_ = std::stoi(line.substr(colon + 1));
    }
    void TearDown() override {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            int status = 0;
            ::waitpid(server_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ends in order";
        }
        if (errors_ >= 0) ::close(errors_);
    }
    fs::path users() const { return out.path() / "users"; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    http::response<http::string_body> request(http::verb verb, const std::string& target,
                                              const std::string& body = {},
                                              const std::string& cookie = {}) {
        tcp::socket socket(io_);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port_)));
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, host());
        if (!cookie.empty()) req.set(http::field::cookie, cookie);
        if (!body.empty()) {
            req.set(http::field::content_type, "application/x-www-form-urlencoded");
            req.set(http::field::origin, "http://" + host());
            req.body() = body;
        }
        req.prepare_payload();
        http::write(socket, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(socket, buffer, res);
        return res;
    }
    // The session cookie of a good login ("korvante_session=...").
    std::string log_in() {
        const auto res = request(http::verb::post, "/login", "user=anna&password=right+horse");
        EXPECT_EQ(res.result(), http::status::see_other);
        const std::string set = std::string(res[http::field::set_cookie]);
        EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
        EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
        return set.substr(0, set.find(';'));
    }

    // A WebSocket to /ws; the handshake's failure as an exception.
    std::unique_ptr<websocket::stream<tcp::socket>> open_socket(const std::string& cookie,
                                                                const std::string& origin) {
        auto ws = std::make_unique<websocket::stream<tcp::socket>>(io_);
        ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port_)));
        ws->set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
            if (!cookie.empty()) req.set(http::field::cookie, cookie);
            req.set(http::field::origin, origin);
        }));
        ws->handshake(host(), "/ws");
        ws->binary(true);
        return ws;
    }

    TempDir app, out;
    asio::io_context io_;
    pid_t server_ = -1;
    int errors_ = -1;
    int port_ = 0;
};

// The page's side of a session: the screen it shows and the notes it got.
struct Page {
    explicit Page(websocket::stream<tcp::socket>& socket) : ws(socket) {}
    websocket::stream<tcp::socket>& ws;
    host::ScreenSnapshot screen{};
    std::vector<std::string> notes;

    void key(dos::Key k) {
        const std::string body{char(Type::Key), char(k.ascii), char(k.scan)};
        ws.write(asio::buffer(body));
    }
    void type(const std::string& script) {
        for (const dos::Key k : host::parse_key_script(script)) key(k);
    }
    // Reads messages until the row shows the text (false if the socket closes first).
    bool wait_for(int row, const std::string& text) {
        return wait_until([&] { return host::screen_row_text(screen, row).find(text) != std::string::npos; });
    }
    template <class Shown>
    bool wait_until(Shown shown) {
        while (!shown()) {
            beast::flat_buffer buffer;
            beast::error_code error;
            ws.read(buffer, error);
            if (error) return false;
            const std::string body = beast::buffers_to_string(buffer.data());
            if (!ws.got_binary()) notes.push_back(body);
            else if (!body.empty() && Type(uint8_t(body[0])) == Type::Screen)
                host::remote::apply_screen_update(screen, std::string_view(body).substr(1));
        }
        return true;
    }
    bool wait_for_note(const std::string& note) {
        while (std::find(notes.begin(), notes.end(), note) == notes.end()) {
            beast::flat_buffer buffer;
            beast::error_code error;
            ws.read(buffer, error);
            if (error) return false;
            if (!ws.got_binary()) notes.push_back(beast::buffers_to_string(buffer.data()));
        }
        return true;
    }
};

TEST(WebPasswd, AddsAndChangesUsersInAFileOnlyItsOwnerReads) {
    TempDir dir;
    const fs::path users = dir / "users";
    EXPECT_NE(passwd(users, "anna", "one").find("added anna"), std::string::npos);
    EXPECT_NE(passwd(users, "bob", "two").find("added bob"), std::string::npos);
    const std::string first = read_file(users);
    EXPECT_NE(passwd(users, "anna", "three").find("changed the password of anna"), std::string::npos);
    const std::string second = read_file(users);
    EXPECT_NE(first, second);
    EXPECT_EQ(second.rfind("anna:$argon2id$", 0), 0u) << second;
    EXPECT_NE(second.find("\nbob:$argon2id$"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(passwd(users, "no/slash", "x").find("status 2"), std::string::npos);
    EXPECT_NE(passwd(users, "carl", "").find("an empty password"), std::string::npos);
}

TEST_F(WebServerRun, LoginPageAndAWrongPasswordRefusedSlowly) {
    const auto page = request(http::verb::get, "/");
    EXPECT_EQ(page.result(), http::status::ok);
    EXPECT_NE(page.body().find("<form method=\"post\" action=\"/login\">"), std::string::npos);
    EXPECT_EQ(request(http::verb::get, "/jobs/1.pdf").result(), http::status::forbidden);
    EXPECT_EQ(request(http::verb::get, "/../users").result(), http::status::not_found);

    for (const char* body : {"user=anna&password=wrong", "user=nobody&password=right+horse"}) {
        const auto start = std::chrono::steady_clock::now();
        const auto res = request(http::verb::post, "/login", body);
        EXPECT_EQ(res.result(), http::status::unauthorized) << body;
        EXPECT_EQ(res.count(http::field::set_cookie), 0u);
        EXPECT_NE(res.body().find("Wrong name or password."), std::string::npos);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << body;
    }
}

TEST_F(WebServerRun, WebSocketsWithoutTheSessionOrFromAnotherOriginAreRefused) {
    const std::string cookie = log_in();
    const struct {
        const char* what;
        std::string cookie;
        std::string origin;
    } cases[] = {
        {"no session", "", "http://" + host()},
        {"an unknown session", "korvante_session=00ff", "http://" + host()},
        {"another origin", cookie, "http://evil.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            open_socket(c.cookie, c.origin);
            ADD_FAILURE() << "the WebSocket opened";
        } catch (const beast::system_error& e) {
            EXPECT_EQ(e.code(), websocket::error::upgrade_declined) << e.what();
        }
    }
}

// The server has put up its walls by the time it says where it listens.
TEST_F(WebServerRun, RunsConfined) {
    const std::string status = read_file(fs::path("/proc") / std::to_string(server_) / "status");
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
}

// Every login's session runs on the one application folder. Sessions started at once on a
// fresh folder, where the first start makes the data files, all come to the menu: no start
// finds the files of another half made, or in use while it makes them.
TEST_F(WebServerRun, SessionsStartedAtOnceOnAFreshFolderAllShowTheMenu) {
    constexpr int kSessions = 20;
    std::vector<std::string> cookies;
    for (int i = 0; i < kSessions; ++i) cookies.push_back(log_in());
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> sockets;
    for (const std::string& cookie : cookies) {
        sockets.push_back(open_socket(cookie, "http://" + host()));
        // A session that shows neither screen below fails the test rather than hangs it.
        const timeval limit{60, 0};
        ::setsockopt(sockets.back()->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO,
                     &limit, sizeof limit);
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        Page page(*sockets[i]);
        const auto menu = [&] { return host::screen_row_text(page.screen, 0).find("Customers and invoices") != std::string::npos; };
        page.wait_until([&] {
            return menu() || host::screen_row_text(page.screen, 8).find("cannot start") != std::string::npos;
        });
        EXPECT_TRUE(menu()) << "session " << i << " of " << kSessions << ":\n"
                            << host::screen_text(page.screen);
    }
}

TEST_F(WebServerRun, ASessionOnTheLedgerPrintsAndAReloadFindsItAgain) {
    const std::string cookie = log_in();
    EXPECT_NE(request(http::verb::get, "/", {}, cookie).body().find("page.js"), std::string::npos);
    {
        auto ws = open_socket(cookie, "http://" + host());
        Page page(*ws);
        ASSERT_TRUE(page.wait_for(0, "LEDGER   Customers and invoices"));
        page.type("{F1}{F2}101{Enter}smith{Enter}");
        ASSERT_TRUE(page.wait_for(4, "SMITH"));
        page.type("{Enter}{Enter}{Enter}{Enter}");
        ASSERT_TRUE(page.wait_for(24, "Customer 101 is saved."));
        page.type("{F10}{F3}{Enter}");
        ASSERT_TRUE(page.wait_for(24, "The report is printed."));
        ASSERT_TRUE(page.wait_for_note("{\"job\":1}"));
        ws->next_layer().close();  // a reload: the page goes without a goodbye
    }
    const auto pdf = request(http::verb::get, "/jobs/1.pdf", {}, cookie);
    EXPECT_EQ(pdf.result(), http::status::ok);
    EXPECT_EQ(pdf.body().substr(0, 5), "%PDF-");
    EXPECT_EQ(request(http::verb::get, "/jobs/2.pdf", {}, cookie).result(), http::status::not_found);

    auto ws = open_socket(cookie, "http://" + host());
    Page again(*ws);
    ASSERT_TRUE(again.wait_for(24, "The report is printed."));
    EXPECT_NE(std::find(again.notes.begin(), again.notes.end(), "{\"job\":1}"), again.notes.end())
        << "the list of jobs comes back with the session";
    // A message that is no key ends the page's connection, not the session.
    const std::string nonsense{char(0x02), 'x'};
    ws->write(asio::buffer(nonsense));
    beast::flat_buffer buffer;
    beast::error_code error;
    while (!error) ws->read(buffer, error);
    EXPECT_EQ(error, websocket::error::closed);
    auto third = open_socket(cookie, "http://" + host());
    Page last(*third);
    ASSERT_TRUE(last.wait_for(24, "The report is printed."));
}

}  // namespace
}  // namespace korvante::testing
