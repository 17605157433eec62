#include "server_confinement.h"

#include <cstdio>
#include <stdexcept>

#include "confinement/confinement.h"

namespace korvante::web {
namespace {

using confinement::AllowedCall;
using confinement::PathAccess;

// Beyond the calls every confined process of ours makes (confinement/syscall_filter.cpp).
// New sockets of any kind but a socketpair, and execve, are absent.
constexpr AllowedCall kServerCalls[] = {
    {"accept", "a browser's connection on the listening socket (Asio)"},
    {"accept4", "a browser's connection on the listening socket"},
    {"epoll_create1", "the event loop (Asio)"},
    {"epoll_ctl", "the event loop watches a socket"},
    {"epoll_wait", "the event loop waits"},
    {"epoll_pwait", "the event loop waits (newer C libraries)"},
    {"eventfd2", "the event loop is woken from a password-checking thread"},
    {"timerfd_create", "the event loop's timers"},
    {"timerfd_settime", "the event loop's timers: idle sessions, slow refusals"},
    {"sendmsg", "browsers' replies; a session's socket to the session starter"},
    {"recvmsg", "browsers' requests; the session starter's answer"},
    {"shutdown", "a connection ended in order"},
    {"getsockname", "the port listened on"},
    {"getpeername", "the browser's address"},
    {"setsockopt", "a connection's options (no delay)"},
    {"getsockopt", "a connection's errors"},
    {"socketpair", "the socket of a new session"},
    {"kill", "a session asked to end (SIGTERM) or killed"},
    {"sched_yield", "the thread pool's locks"},
    {"fstat", "a page file's size"},
    {"newfstatat", "a page file's size and kind"},
    {"statx", "a page file's size and kind (newer C libraries)"},
};

}  // namespace

std::vector<confinement::PathRule> server_paths(const WebOptions& options) {
    std::vector<confinement::PathRule> rules = {
        {options.users, PathAccess::Read},
        {options.page, PathAccess::Read},
        {"/etc/localtime", PathAccess::Read},
        {"/usr/share/zoneinfo", PathAccess::Read},
    };
    if (options.config)
        rules.push_back({*options.config, PathAccess::Read});
    return rules;
}

void confine_server(const WebOptions& options) {
    if (options.confinement == WebOptions::Confinement::Off)
        return;
    const auto paths = server_paths(options);
    // The listening socket is bound already; no other bind, and no connect at all.
    const confinement::PortRule port[] = {{options.port, true, false}};
    const confinement::Confinement walls =
        confinement::confine({.paths = paths, .extra_calls = kServerCalls, .ports = port});
    if (!walls.error.empty())
        throw std::runtime_error("cannot confine the server: " + walls.error +
                                 " (--no-confinement runs it without the walls)");
    if (walls.file_system)
        return;
    if (options.confinement == WebOptions::Confinement::Required)
        throw std::runtime_error("this kernel offers no Landlock, so the server cannot be "
                                 "confined to its files (--require-confinement)");
    std::fputs("korvante-web: this kernel offers no Landlock: the server is unconfined on the "
               "file system (system calls are filtered)\n",
               stderr);
}

}  // namespace korvante::web
