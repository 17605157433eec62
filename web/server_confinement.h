#pragma once
// The server's walls, put up once its configuration, users file, TLS files and listening
// socket are open and the session starter is forked: it may then read its configuration,
// its users file (again at each login) and its page files, bind its own port only, and
// make the calls of a network server; it starts no program (the starter does).

#include <vector>

#include "confinement/landlock_rules.h"
#include "web_options.h"

namespace korvante::web {

std::vector<confinement::PathRule> server_paths(const WebOptions& options);

// Confines the server unless the options turn it off. Where the kernel has no Landlock,
// says so on standard error, or throws std::runtime_error when confinement is required;
// throws too when a wall the kernel offers cannot be put up.
void confine_server(const WebOptions& options);

}  // namespace korvante::web
