#pragma once
// The connections of the server: an HTTP connection reads requests and writes their
// answers, and turns into the page's WebSocket when one asks for it. Either runs over
// plain TCP or TLS (Stream: beast::tcp_stream or beast::ssl_stream of one).

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <memory>
#include <string>
#include <type_traits>

#include "web_server.h"

namespace korvante::web {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

template <class Stream>
inline constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

inline constexpr std::size_t kLongestRequestBody = 64 * 1024;
inline constexpr std::chrono::seconds kRequestTime{30};
// A page that reads its messages this much slower than they come is cut off.
inline constexpr std::size_t kMostQueuedMessages = 4096;

template <class Stream>
class PageSocket : public PageLink, public std::enable_shared_from_this<PageSocket<Stream>> {
public:
    PageSocket(Stream stream, WebServer& server, std::string token)
        : ws_(std::move(stream)), server_(server), token_(std::move(token)) {}

    void open(Request request) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(host::remote::kLongestInputFrame + 1);
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
            if (error)
                return;
            self->server_.attach(self->token_, self);
            self->read();
        });
    }

    void send_binary(std::string message) override { queue(true, std::move(message)); }
    void send_text(std::string message) override { queue(false, std::move(message)); }
    void close() override {
        if (closing_)
            return;
        closing_ = true;
        ws_.async_close(websocket::close_code::going_away,
                        [self = this->shared_from_this()](beast::error_code) {});
    }

private:
    void read() {
        ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                self->server_.detach(self->token_, self.get());
                return;
            }
            std::string body = beast::buffers_to_string(self->in_.data());
            self->in_.consume(self->in_.size());
            if (!self->ws_.got_binary() || !self->server_.from_page(self->token_, std::move(body))) {
                self->server_.detach(self->token_, self.get());
                self->closing_ = true;
                self->ws_.async_close(websocket::close_code::policy_error,
                                      [self](beast::error_code) {});
                return;
            }
            self->read();
        });
    }

    void queue(bool binary, std::string message) {
        if (closing_)
            return;
        if (out_.size() >= kMostQueuedMessages) {
            close();
            return;
        }
        out_.push_back({binary, std::move(message)});
        if (out_.size() == 1)
            write_next();
    }
    void write_next() {
        ws_.binary(out_.front().binary);
        ws_.async_write(boost::asio::buffer(out_.front().text),
                        [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                            self->out_.pop_front();
                            if (error) {
                                self->out_.clear();
                                return;
                            }
                            if (!self->out_.empty() && !self->closing_)
                                self->write_next();
                        });
    }

    struct Message {
        bool binary;
        std::string text;
    };
    websocket::stream<Stream> ws_;
    WebServer& server_;
    std::string token_;
    beast::flat_buffer in_;
    std::deque<Message> out_;
    bool closing_ = false;
};

template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Stream stream, WebServer& server, std::string peer)
        : stream_(std::move(stream)), server_(server), peer_(std::move(peer)) {}

    void start() {
        if constexpr (kIsTls<Stream>) {
            beast::get_lowest_layer(stream_).expires_after(kRequestTime);
            stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        if (!error)
                                            self->read();
                                    });
        } else {
            read();
        }
    }

private:
    void read() {
        parser_.emplace();
        parser_->body_limit(kLongestRequestBody);
        parser_->header_limit(16 * 1024);
        beast::get_lowest_layer(stream_).expires_after(kRequestTime);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) {
                                 self->close();
                                 return;
                             }
                             self->dispatch(self->parser_->release());
                         });
    }

    void dispatch(Request request) {
        if (websocket::is_upgrade(request)) {
            std::string token;
            if (auto refusal = server_.refuse_websocket(request, token)) {
                keep_alive_ = false;
                write(std::move(*refusal));
                return;
            }
            beast::get_lowest_layer(stream_).expires_never();
            auto page = std::make_shared<PageSocket<Stream>>(std::move(stream_), server_, token);
            page->open(std::move(request));
            return;
        }
        keep_alive_ = request.keep_alive();
        server_.handle(request, peer_, [self = this->shared_from_this()](Response response) {
            self->write(std::move(response));
        });
    }

    void write(Response response) {
        response.keep_alive(keep_alive_);
        response.prepare_payload();
        response_ = std::make_shared<Response>(std::move(response));
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              if (error || !self->keep_alive_) {
                                  self->close();
                                  return;
                              }
                              self->read();
                          });
    }

    void close() {
        beast::error_code ignored;
        if constexpr (kIsTls<Stream>)
            beast::get_lowest_layer(stream_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        else
            stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    }

    Stream stream_;
    WebServer& server_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Response> response_;
    bool keep_alive_ = true;
};

}  // namespace korvante::web
