#pragma once
// A program run in the terminal for real: a detached tmux session of 80x25 on a server of
// its own, its pane read back as text, keys sent as tmux names them.

#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include "support/command_output.h"

namespace korvante::testing {

// A shell command with a time limit, its output.
inline std::string shell(const std::string& command) {
    return command_output("timeout 10 " + command);
}

// One tmux server of our own, on its own socket, gone at the end of the test.
class Tmux {
public:
    // A socket of its own for every server: a server still shutting down must not take
    // the next session.
    Tmux()
        : socket_("korvante-test-" + std::to_string(::getpid()) + "-" +
                  std::to_string(++count_)) {}
    ~Tmux() { shell(tmux("kill-server")); }

    std::string tmux(const std::string& args) const {
        return "tmux -L " + socket_ + " -f /dev/null " + args;
    }
    void start(const std::string& command) const {
        shell(tmux("new-session -d -s main -x 80 -y 25 -e LANG=C.UTF-8 " + shell_quoted(command)));
    }
    // The pane with its scroll-back, so that nothing printed at the end scrolls away.
    std::string screen() const { return shell(tmux("capture-pane -p -S -200 -t main")); }
    void send(const std::string& keys) const { shell(tmux("send-keys -t main " + keys)); }
    // Closes the terminal: the server and its pane go, and the program in it is hung up on.
    void close() const { shell(tmux("kill-server")); }

    // Waits until the pane shows the text; gives the pane in any case.
    std::string wait_for(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        using namespace std::chrono_literals;
        std::string shown;
        for (auto waited = 0ms; waited < limit; waited += 100ms) {
            shown = screen();
            if (shown.find(text) != std::string::npos)
                break;
            std::this_thread::sleep_for(100ms);
        }
        return shown;
    }

private:
    static inline int count_ = 0;
    std::string socket_;
};

inline bool have_tmux() { return shell("tmux -V").find("tmux") == 0; }

}  // namespace korvante::testing
