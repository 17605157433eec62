#pragma once
// The process that starts each session's korvante: forked before the server confines
// itself, since a confined server may start no program. It runs no network code: it takes a
// request (the arguments and the session's socket end, as SCM_RIGHTS) over a socketpair,
// starts korvante on that socket as its descriptor 3, and answers with its pid. The run is
// started through a short-lived middle process, so that it is the server's child (the
// server is its children's subreaper) and the server reaps and signals it as before.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvante::web {

class SessionStarter {
public:
    // Forks the starter, which execs korvante for each request. Throws std::runtime_error.
    explicit SessionStarter(std::filesystem::path korvante);
    ~SessionStarter();
    SessionStarter(const SessionStarter&) = delete;
    SessionStarter& operator=(const SessionStarter&) = delete;

    // Starts korvante --remote-fd 3 ARGS on the socket; returns its pid (the socket stays
    // open here: the caller closes its copy). Throws std::runtime_error when it cannot.
    pid_t start(const std::vector<std::string>& args, int socket);

private:
    int channel_ = -1;
    pid_t pid_ = -1;
};

}  // namespace korvante::web
