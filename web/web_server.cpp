#include "web_server.h"

#include <boost/asio/post.hpp>
#include <sodium.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "users_file.h"
#include "web_connections.h"

namespace korvante::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A login that has had no request and no session for this long is forgotten.
constexpr std::chrono::hours kLoginLifetime{12};
constexpr int kMostFailureDelaySeconds = 10;

std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> form_field(std::string_view body, std::string_view name) {
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return form_decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return std::nullopt;
}

std::string cookie_value(const Request& request, std::string_view name) {
    const auto header = request.find(http::field::cookie);
    if (header == request.end())
        return {};
    const std::string_view text(header->value().data(), header->value().size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view pair = text.substr(start, end - start);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

std::string header(const Request& request, http::field field) {
    const auto found = request.find(field);
    return found == request.end() ? std::string() : std::string(found->value());
}

std::string content_type(const std::string& name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".svg")) return "image/svg+xml";
    if (name.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

// Names of the page's files: no folders, no dots but the extension's.
bool page_file_name(const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || name.find('.', dot + 1) != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

void secure_headers(Response& response) {
    response.set(http::field::server, "korvante-web");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "same-origin");  // "no-referrer" makes a form's Origin null
    response.set("Content-Security-Policy",
                 "default-src 'self'; connect-src 'self'; frame-ancestors 'none'; form-action 'self'");
    response.set(http::field::cache_control, "no-store");
}

}  // namespace

WebServer::WebServer(asio::io_context& io, WebOptions options, UserConfig config,
                     SessionStarter& starter)
    : io_(io), options_(std::move(options)), config_(std::move(config)),
      starter_(starter), acceptor_(io), children_(io, SIGCHLD),
      stops_(io, SIGTERM, SIGINT), sweep_(io) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    boost::system::error_code error;
    const auto address = asio::ip::make_address(options_.address, error);
    if (error)
        throw std::runtime_error("--listen: '" + options_.address + "' is not an IP address");
    const tcp::endpoint endpoint(address, options_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint, error);
    if (error)
        throw std::runtime_error("cannot listen on " + options_.address + ":" +
                                 std::to_string(options_.port) + ": " + error.message());
    acceptor_.listen(asio::socket_base::max_listen_connections);
    if (options_.tls_cert) {
        tls_.emplace(asio::ssl::context::tls_server);
        tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        try {
            tls_->use_certificate_chain_file(options_.tls_cert->string());
            tls_->use_private_key_file(options_.tls_key->string(), asio::ssl::context::pem);
        } catch (const boost::system::system_error& e) {
            throw std::runtime_error("--tls-cert/--tls-key: " + std::string(e.what()));
        }
    }
}

WebServer::~WebServer() { checks_.join(); }

unsigned short WebServer::port() const { return acceptor_.local_endpoint().port(); }

void WebServer::run() {
    accept();
    reap();
    stops_.async_wait([this](boost::system::error_code error, int) {
        if (!error)
            shut_down();
    });
    check_sessions();
    io_.run();
}

void WebServer::accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (stopping_)
            return;
        if (!error) {
            boost::system::error_code ignored;
            const auto remote = socket.remote_endpoint(ignored);
            const std::string peer = remote.address().to_string();
            if (tls_) {
                using Stream = beast::ssl_stream<beast::tcp_stream>;
                std::make_shared<HttpConnection<Stream>>(
                    Stream(beast::tcp_stream(std::move(socket)), *tls_), *this, peer)->start();
            } else {
                std::make_shared<HttpConnection<beast::tcp_stream>>(
                    beast::tcp_stream(std::move(socket)), *this, peer)->start();
            }
        }
        accept();
    });
}

void WebServer::reap() {
    children_.async_wait([this](boost::system::error_code error, int) {
        if (error)
            return;
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            const auto found = runs_.find(pid);
            if (found == runs_.end())
                continue;
            if (auto run = found->second.lock())
                run->reaped(status);
            if (WIFSIGNALED(status))
                std::fprintf(stderr, "korvante-web: session process %d ended by signal %d\n",
                             int(pid), WTERMSIG(status));
            runs_.erase(found);
        }
        if (stopping_ && runs_.empty()) {
            io_.stop();
            return;
        }
        reap();
    });
}

void WebServer::shut_down() {
    stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    sweep_.cancel();
    for (auto& [token, login] : logins_)
        if (login.run)
            login.run->stop();
    if (runs_.empty())
        io_.stop();
}

// Once a second: sessions left without a page past the reattach time, and those without
// a key for the idle time, end; logins long unused are forgotten.
void WebServer::check_sessions() {
    const auto now = Clock::now();
    for (auto it = logins_.begin(); it != logins_.end();) {
        Login& login = it->second;
        if (login.run) {
            const bool left = !login.run->attached() &&
                              now - login.run->detached_since() > options_.reattach;
            const bool idle = now - login.run->last_key() > options_.idle;
            if (!login.run->ended() && (left || idle))
                login.run->stop();
            if (login.run->ended() && !login.run->attached() && left)
                login.run.reset();
            if (login.run)
                login.last_seen = now;
        }
        if (!login.run && now - login.last_seen > kLoginLifetime)
            it = logins_.erase(it);
        else
            ++it;
    }
    for (auto it = failures_.begin(); it != failures_.end();)
        it = now - it->second.last > std::chrono::minutes(15) ? failures_.erase(it) : std::next(it);
    sweep_.expires_after(std::chrono::seconds(1));
    sweep_.async_wait([this](boost::system::error_code error) {
        if (!error)
            check_sessions();
    });
}

WebServer::Login* WebServer::login_of(const Request& request, std::string* token) {
    const std::string value = cookie_value(request, kCookieName);
    const auto found = logins_.find(value);
    if (value.empty() || found == logins_.end())
        return nullptr;
    found->second.last_seen = Clock::now();
    if (token)
        *token = value;
    return &found->second;
}

bool WebServer::same_origin(const Request& request) const {
    const std::string origin = header(request, http::field::origin);
    const std::string host = header(request, http::field::host);
    if (origin.empty() || host.empty())
        return false;
    // Behind a proxy that ends TLS the browser's origin is https while korvante-web sees
    // plain HTTP: the host must match, either scheme does.
    return origin == "https://" + host || origin == "http://" + host;
}

Response WebServer::simple(const Request& request, http::status status, const std::string& text) {
    Response response{status, request.version()};
    secure_headers(response);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = text + "\n";
    return response;
}

std::optional<Response> WebServer::refuse_websocket(const Request& request, std::string& token) {
    if (request.target() != "/ws")
        return simple(request, http::status::not_found, "not found");
    if (!same_origin(request))
        return simple(request, http::status::forbidden, "another origin");
    if (!login_of(request, &token))
        return simple(request, http::status::forbidden, "not logged in");
    return std::nullopt;
}

void WebServer::attach(const std::string& token, std::shared_ptr<PageLink> page) {
    const auto found = logins_.find(token);
    if (found == logins_.end() || stopping_) {
        page->close();
        return;
    }
    Login& login = found->second;
    if (!login.run || login.run->ended()) {
        const auto args = config_.arguments(login.user, options_.app, options_.korvante_options);
        if (!args) {
            page->send_text("{\"error\":\"no application for this user\"}");
            page->close();
            return;
        }
        try {
            login.run = SessionRun::start(io_, starter_, *args);
            runs_[login.run->pid()] = login.run;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvante-web: %s\n", e.what());
            page->send_text("{\"error\":\"the session could not start\"}");
            page->close();
            return;
        }
    }
    login.run->attach(std::move(page));
}

void WebServer::detach(const std::string& token, const PageLink* page) {
    if (const auto found = logins_.find(token); found != logins_.end() && found->second.run)
        found->second.run->detach(page);
}

bool WebServer::from_page(const std::string& token, std::string body) {
    const auto found = logins_.find(token);
    if (found == logins_.end() || !found->second.run)
        return false;
    return found->second.run->from_page(std::move(body));
}

std::chrono::milliseconds WebServer::failure_delay(const std::string& user, const std::string& peer) {
    int count = 0;
    for (const std::string& key : {"user " + user, "from " + peer})
        if (const auto found = failures_.find(key); found != failures_.end())
            count = std::max(count, found->second.count);
    return std::chrono::seconds(std::min(count + 1, kMostFailureDelaySeconds));
}

void WebServer::note_failure(const std::string& user, const std::string& peer) {
    for (const std::string& key : {"user " + user, "from " + peer}) {
        Failures& f = failures_[key];
        ++f.count;
        f.last = Clock::now();
    }
}

void WebServer::log_in(const Request& request, const std::string& peer,
                       std::function<void(Response)> reply) {
    const std::string user = form_field(request.body(), "user").value_or("");
    const std::string password = form_field(request.body(), "password").value_or("");
    const unsigned version = request.version();
    asio::post(checks_, [this, user, password, peer, version, reply = std::move(reply)] {
        bool good = false;
        std::string problem;
        try {
            good = valid_user_name(user) && UsersFile::load(options_.users).verify(user, password);
        } catch (const std::exception& e) {
            problem = e.what();
        }
        asio::post(io_, [this, user, peer, version, good, problem, reply] {
            if (!problem.empty())
                std::fprintf(stderr, "korvante-web: %s\n", problem.c_str());
            if (good) {
                failures_.erase("user " + user);
                const std::string token = random_token();
                logins_[token].user = user;
                Response response{http::status::see_other, version};
                secure_headers(response);
                response.set(http::field::location, "/");
                response.set(http::field::set_cookie,
                             std::string(kCookieName) + "=" + token +
                                 "; Path=/; HttpOnly; SameSite=Strict" + (tls() ? "; Secure" : ""));
                reply(std::move(response));
                return;
            }
            // A failed login is answered only after a delay that grows with the failures
            // for the name and from the address.
            const auto delay = failure_delay(user, peer);
            note_failure(user, peer);
            auto timer = std::make_shared<asio::steady_timer>(io_, delay);
            timer->async_wait([this, timer, version, reply](boost::system::error_code) {
                Request dummy;
                dummy.version(version);
                Response response = page_file(dummy, "login.html");
                response.result(http::status::unauthorized);
                const std::string mark = "<!--message-->";
                if (const auto at = response.body().find(mark); at != std::string::npos)
                    response.body().replace(at, mark.size(),
                                            "<p class=\"error\">Wrong name or password.</p>");
                reply(std::move(response));
            });
        });
    });
}

Response WebServer::page_file(const Request& request, const std::string& name) {
    if (!page_file_name(name))
        return simple(request, http::status::not_found, "not found");
    std::ifstream in(options_.page / name, std::ios::binary);
    if (!in)
        return simple(request, http::status::not_found, "not found");
    std::ostringstream text;
    text << in.rdbuf();
    Response response{http::status::ok, request.version()};
    secure_headers(response);
    response.set(http::field::content_type, content_type(name));
    response.body() = text.str();
    return response;
}

Response WebServer::job_file(const Request& request, const std::string& target) {
    Login* login = login_of(request);
    if (!login)
        return simple(request, http::status::forbidden, "not logged in");
    // /jobs/N.pdf
    const std::string number = target.substr(6, target.size() - 6 - 4);
    std::size_t n = 0;
    if (number.empty() || number.size() > 9 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return simple(request, http::status::not_found, "not found");
    n = std::stoul(number);
    const std::string* pdf = login->run ? login->run->job(n) : nullptr;
    if (!pdf)
        return simple(request, http::status::not_found, "no such print job (only the last " +
                                                             std::to_string(SessionRun::kJobsKept) +
                                                             " are kept)");
    Response response{http::status::ok, request.version()};
    secure_headers(response);
    response.set(http::field::content_type, "application/pdf");
    response.set(http::field::content_disposition,
                 "attachment; filename=\"print-job-" + number + ".pdf\"");
    response.body() = *pdf;
    return response;
}

void WebServer::handle(const Request& request, const std::string& peer,
                       std::function<void(Response)> reply) {
    std::string target(request.target());
    if (const auto query = target.find('?'); query != std::string::npos)
        target.resize(query);
    const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
    const bool post = request.method() == http::verb::post;
    if (post) {
        // A form of this page only; the cookie's SameSite keeps other sites out as well.
        const std::string origin = header(request, http::field::origin);
        if (!origin.empty() && !same_origin(request))
            return reply(simple(request, http::status::forbidden, "another origin"));
        if (target == "/login")
            return log_in(request, peer, std::move(reply));
        if (target == "/logout") {
            std::string token;
            if (Login* login = login_of(request, &token)) {
                if (login->run)
                    login->run->stop();
                logins_.erase(token);
            }
            Response response{http::status::see_other, request.version()};
            secure_headers(response);
            response.set(http::field::location, "/");
            response.set(http::field::set_cookie, std::string(kCookieName) +
                                                      "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                                      (tls() ? "; Secure" : ""));
            return reply(std::move(response));
        }
        return reply(simple(request, http::status::not_found, "not found"));
    }
    if (!get)
        return reply(simple(request, http::status::method_not_allowed, "method not allowed"));
    if (target == "/")
        return reply(page_file(request, login_of(request) ? "index.html" : "login.html"));
    if (target.starts_with("/jobs/") && target.ends_with(".pdf"))
        return reply(job_file(request, target));
    if (target.size() > 1 && target.find('/', 1) == std::string::npos && target != "/index.html")
        return reply(page_file(request, target.substr(1)));
    reply(simple(request, http::status::not_found, "not found"));
}

}  // namespace korvante::web
