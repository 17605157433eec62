// The remote front end's console driven through a socketpair: keys and pastes in, the
// screen's changes and bells out, and the end of the run when the link goes.

#include "host/remote_console.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "dos/program_exit.h"
#include "support/remote_peer.h"

namespace korvante::host {
namespace {

using dos::Key;
using korvante::testing::RemotePeer;

int exit_code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const dos::ProgramExit& exit) {
        return exit.code;
    }
    return -1;
}

struct Connected {
    int fds[2] = {-1, -1};
    Connected() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~Connected() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void close_peer() {
        ::close(fds[1]);
        fds[1] = -1;
    }
};

TEST(RemoteConsole, SaysHelloAndSendsOnlyWhatChanged) {
    Connected c;
    RemoteLink link(c.fds[0], c.fds[0]);
    RemoteConsole console(link);
    RemotePeer peer(c.fds[1]);
    const auto hello = peer.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->type, remote::Type::Hello);
    EXPECT_EQ(hello->payload, std::string("\x01\x19\x50"));

    ScreenSnapshot shot;
    console.set_screen_source([&shot] { return shot; });
    console.present();
    auto first = peer.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload.size(), 6u + 4 + 2000 * 2) << "the whole screen at first";

    shot.at(3, 10) = {'X', 0x1E};
    console.present();
    console.present();  // nothing new: nothing sent
    auto second = peer.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->payload.size(), 6u + 4 + 2);
    EXPECT_EQ(peer.row_text(3), std::string(10, ' ') + "X");

    // After a reload the front end asks for all of it again.
    peer.send(remote::Type::Refresh);
    peer.key({'q', 0x10});
    EXPECT_EQ(console.wait_key(), (Key{'q', 0x10}));
    auto again = peer.next();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload.size(), 6u + 4 + 2000 * 2);
    EXPECT_FALSE(peer.next(std::chrono::milliseconds(50))) << "one frame for the two presents";
}

// Keys are taken in order as the BIOS would; Ctrl-C is a key like the others (the break is
// DOS's to see). A paste is typed as in the terminal: letters in the other case, line ends
// as Enter; keys typed meanwhile come after it. The type-ahead holds fifteen keys.
TEST(RemoteConsole, KeysAndPastesArriveAsInTheTerminal) {
    Connected c;
    RemoteLink link(c.fds[0], c.fds[0]);
    RemoteConsole console(link);
    RemotePeer peer(c.fds[1]);
    peer.key({'a', 0x1E});
    peer.key(dos::kCtrlC);
    peer.key({0x00, 0x3B});  // F1
    EXPECT_EQ(console.wait_key(), (Key{'a', 0x1E}));
    EXPECT_EQ(console.peek_key(), dos::kCtrlC);
    EXPECT_EQ(console.wait_key(), dos::kCtrlC);
    EXPECT_EQ(console.wait_key(), (Key{0x00, 0x3B}));

    peer.send(remote::Type::Paste, "Ab1\r\nx\tÄ");
    peer.key({0x00, 0x44});  // F10, typed during the paste
    const std::vector<Key> expected = {{'a', 0x1E}, {'B', 0x30}, {'1', 0x02}, {0x0D, 0x1C},
                                       {'X', 0x2D}, {0x09, 0x0F}, {0x8E, 0x00}, {0x00, 0x44}};
    for (const Key k : expected)
        EXPECT_EQ(console.wait_key(), k);
    // The flush of the program's type-ahead leaves what is still to come of a paste.
    peer.send(remote::Type::Paste, std::string(20, 'z'));
    EXPECT_TRUE(console.peek_key());
    console.flush_keys();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(console.wait_key(), (Key{'Z', 0x2C})) << i;
    for (int i = 0; i < 16; ++i)
        peer.key({'k', 0x25});
    while (console.bells().count() == 0)
        console.idle(std::chrono::milliseconds(10));
    EXPECT_EQ(console.bells().text(),
              "bell after 16 keys (a key typed with the type-ahead buffer full)\n");
}

TEST(RemoteConsole, ALinkThatClosesOrSendsNonsenseEndsTheRun) {
    const struct {
        const char* what;
        std::string sent;  // before the close; empty: just close
        const char* message;
    } cases[] = {
        {"closed", "", "the front end closed the connection"},
        {"a short key", remote::frame(remote::Type::Key, "a"),
         "the front end sent a key message of 1 bytes instead of 2"},
        {"an overlong frame", std::string("\xFF\xFF\xFF\x0F\x11", 5),
         "the front end sent a frame of 268435455 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connected pair;
        RemoteLink link(pair.fds[0], pair.fds[0]);
        RemoteConsole console(link);
        if (!c.sent.empty())
            ASSERT_EQ(::write(pair.fds[1], c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
        else
            pair.close_peer();
        EXPECT_EQ(exit_code_of([&] { console.wait_key(); }), 3);
        EXPECT_EQ(console.end_message().rfind(c.message, 0), 0u) << console.end_message();
    }
}

// A front end that goes away while the program draws: present() keeps quiet (it also runs
// after the run), the next wait ends the run.
TEST(RemoteConsole, AWriteToAGoneFrontEndEndsTheRunAtTheNextWait) {
    Connected c;
    RemoteLink link(c.fds[0], c.fds[0]);
    RemoteConsole console(link);
    c.close_peer();
    ScreenSnapshot shot;
    console.set_screen_source([&shot] { return shot; });
    EXPECT_NO_THROW(console.present());
    EXPECT_EQ(exit_code_of([&] { console.wait_key(); }), 3);
    EXPECT_TRUE(link.lost());
}

}  // namespace
}  // namespace korvante::host
