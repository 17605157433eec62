#pragma once
// The korvante-web server: the login, the page's files, the print jobs' PDFs and the
// WebSocket of each page, over HTTP or HTTPS (Boost.Beast on Boost.Asio, one thread; the
// password checks run beside it). Each login is a session with a korvante process of its
// own, started when its page first connects; a reload within the reattach time finds it
// again, a session without a key for the idle time ends.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "session_run.h"
#include "session_starter.h"
#include "user_config.h"
#include "web_options.h"

namespace korvante::web {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

inline constexpr const char* kCookieName = "korvante_session";

class WebServer {
public:
    using Clock = std::chrono::steady_clock;

    // Binds the address at once; throws std::runtime_error when it cannot.
    WebServer(boost::asio::io_context& io, WebOptions options, UserConfig config,
              SessionStarter& starter);
    ~WebServer();

    // The port listened on (the one chosen when --listen gave 0).
    unsigned short port() const;
    // Serves until SIGTERM or SIGINT, then ends every session in order.
    void run();

    // For the connections.
    bool tls() const { return tls_.has_value(); }
    void handle(const Request& request, const std::string& peer,
                std::function<void(Response)> reply);
    // Whether a WebSocket request may open: same origin, a live session. Empty when it
    // may, else the refusal.
    std::optional<Response> refuse_websocket(const Request& request, std::string& token);
    void attach(const std::string& token, std::shared_ptr<PageLink> page);
    void detach(const std::string& token, const PageLink* page);
    bool from_page(const std::string& token, std::string body);

private:
    struct Login {
        std::string user;
        std::shared_ptr<SessionRun> run;
        Clock::time_point last_seen = Clock::now();
    };
    struct Failures {
        int count = 0;
        Clock::time_point last{};
    };

    void accept();
    void check_sessions();
    void reap();
    void shut_down();
    Login* login_of(const Request& request, std::string* token = nullptr);
    void log_in(const Request& request, const std::string& peer, std::function<void(Response)> reply);
    Response page_file(const Request& request, const std::string& name);
    Response job_file(const Request& request, const std::string& target);
    Response simple(const Request& request, http::status status, const std::string& text);
    bool same_origin(const Request& request) const;
    std::chrono::milliseconds failure_delay(const std::string& user, const std::string& peer);
    void note_failure(const std::string& user, const std::string& peer);

    boost::asio::io_context& io_;
    WebOptions options_;
    UserConfig config_;
    SessionStarter& starter_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::optional<boost::asio::ssl::context> tls_;
    boost::asio::signal_set children_;
    boost::asio::signal_set stops_;
    boost::asio::steady_timer sweep_;
    boost::asio::thread_pool checks_{2};
    std::map<std::string, Login> logins_;  // by token
    std::map<pid_t, std::weak_ptr<SessionRun>> runs_;
    std::map<std::string, Failures> failures_;  // by "user NAME" and "from ADDRESS"
    bool stopping_ = false;
};

}  // namespace korvante::web
