// Several sessions (forked processes, each with its own DOS on the same drive C:) making
// one file at the same instant with the create that writes the new file whole and renames
// it into place, some of them with DOS 3Ch beside them. Each that gets the file writes its own mark into it and keeps it open
// until every other one has answered: at most one may hold it, every other one is
// refused with 20h, and the file on the disk holds the holder's mark.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos_fixture.h"
#include "dos/file_table.h"

namespace korvante::dos::testing {
namespace {

constexpr int kSessions = 6;
constexpr int kRounds = 100;
// What a session answers about its create: the DOS error, or kHeld.
constexpr uint8_t kHeld = 0xFF;

std::string mark_of(int session) { return "desk " + std::to_string(session) + ";"; }

// The first contents: large enough that the sessions' creates overlap.
std::vector<uint8_t> first_contents() {
    std::vector<uint8_t> bytes(64 * 1024, uint8_t('.'));
    bytes.back() = 0x1A;
    return bytes;
}

class SimultaneousCreate : public DosTest {
protected:
    struct Answers {
        std::array<uint8_t, kSessions> of{};
    };

    // One round: every session waits for `go` to close, creates NEW.DAT, writes its mark
    // when it holds the file, answers on `answers`, and keeps its handle until `release`
    // closes.
    // With `mixed`, the odd sessions create with DOS 3Ch (the file made or emptied in place).
    Answers run_round(bool mixed) {
        int go[2], release[2], answers[2];
        EXPECT_EQ(::pipe(go), 0);
        EXPECT_EQ(::pipe(release), 0);
        EXPECT_EQ(::pipe(answers), 0);
        std::vector<pid_t> children;
        for (int session = 0; session < kSessions; ++session) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                ::close(release[1]);
                ::close(answers[0]);
                _exit(session_body(session, mixed && session % 2 == 1, go[0], release[0], answers[1]));
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(release[0]);
        ::close(answers[1]);
        ::close(go[1]);  // all at once
        Answers got;
        got.of.fill(0xEE);  // no answer
        for (int n = 0; n < kSessions; ++n) {
            pollfd p{answers[0], POLLIN, 0};
            if (::poll(&p, 1, 10'000) <= 0) break;  // a hung session shows as no answer
            std::array<uint8_t, 2> a{};
            if (::read(answers[0], a.data(), a.size()) != 2) break;
            if (a[0] < kSessions) got.of[a[0]] = a[1];
        }
        on_disk_ = read_file(drive_c / "NEW.DAT");
        temporary_left_ = std::filesystem::exists(drive_c / "NEW.DAT.$");
        ::close(release[1]);
        ::close(answers[0]);
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return got;
    }

    int session_body(int session, bool in_place, int go, int release, int answers) {
        machine::Machine machine;
        Dos d(machine, console, settings);
        d.start_program(kPsp);
        const std::vector<uint8_t> contents = first_contents();
        char byte = 0;
        (void)::read(go, &byte, 1);  // EOF: the start
        const auto made = in_place ? d.create_file("NEW.DAT", 0)
                                   : d.create_file_holding("NEW.DAT", contents);
        uint8_t answer = made.ok() ? kHeld : uint8_t(made.error);
        if (made.ok()) {
            const std::string mark = mark_of(session);
            const auto wrote = d.write_bytes(
                made.value, {reinterpret_cast<const uint8_t*>(mark.data()), mark.size()});
            if (!wrote.ok() || wrote.value != mark.size()) answer = 0xFE;
        }
        const std::array<uint8_t, 2> a{uint8_t(session), answer};
        (void)::write(answers, a.data(), a.size());
        (void)::read(release, &byte, 1);
        if (made.ok()) (void)d.close_handle(made.value);
        return 0;
    }

    std::string on_disk_;
    bool temporary_left_ = false;
};

TEST_F(SimultaneousCreate, OneSessionGetsTheFileAndEveryOtherIsRefused) {
    const struct {
        const char* name;
        bool there_before;  // a file that no session holds is replaced
        bool mixed;
    } cases[] = {{"a missing file", false, false},
                 {"a file that is there", true, false},
                 {"a missing file, 3Ch beside", false, true},
                 {"a file that is there, 3Ch beside", true, true}};
    const std::vector<uint8_t> contents = first_contents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::filesystem::remove(drive_c / "NEW.DAT");
            if (c.there_before) write_file(drive_c / "NEW.DAT", "old contents");
            const Answers got = run_round(c.mixed);
            int holder = -1;
            for (int session = 0; session < kSessions; ++session) {
                const uint8_t a = got.of[size_t(session)];
                if (a == kHeld) {
                    EXPECT_EQ(holder, -1) << "sessions " << holder << " and " << session
                                          << " both hold the file";
                    holder = session;
                } else {
                    EXPECT_EQ(a, err::kSharingViolation) << "session " << session;
                }
            }
            ASSERT_NE(holder, -1) << "no session got the file";
            std::string expected;
            if (!c.mixed || holder % 2 == 0) expected.assign(contents.begin(), contents.end());
            expected.replace(0, mark_of(holder).size(), mark_of(holder));
            EXPECT_TRUE(on_disk_ == expected) << "the file does not hold the holder's bytes: "
                                              << on_disk_.substr(0, 16);
            EXPECT_FALSE(temporary_left_);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Two sessions in one process (each DOS has its own open file descriptions), for the
// moments in between: a hook runs the other session's step right before a host write.
class CreateBesideAnotherSession : public DosTest {
protected:
    ~CreateBesideAnotherSession() override { set_host_write_hook(nullptr); }
    // Runs `step` once, right before the next host write of the kind.
    static void before_next(HostWrite kind, std::function<void()> step) {
        pending() = {kind, std::move(step)};
        set_host_write_hook([](HostWrite w) {
            auto& [at, run] = pending();
            if (w != at || !run) return;
            const auto once = std::exchange(run, nullptr);
            once();
        });
    }
    static std::pair<HostWrite, std::function<void()>>& pending() {
        static std::pair<HostWrite, std::function<void()>> p;
        return p;
    }
    static std::span<const uint8_t> bytes(const std::string& s) {
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }
};

// Another session makes the file in place (DOS 3Ch) while this one writes it under the
// temporary name: the rename would put it out of its name under the other's hands.
TEST_F(CreateBesideAnotherSession, AFileMadeInPlaceMeanwhileIsNotReplaced) {
    for (const bool there_before : {false, true}) {
        SCOPED_TRACE(there_before ? "a file that was there" : "a missing file");
        std::filesystem::remove(drive_c / "NEW.DAT");
        if (there_before) write_file(drive_c / "NEW.DAT", "old");
        Result<uint16_t> theirs{0, 0xFFFF};
        before_next(HostWrite::Rename, [&] {
            // The file this session holds while it replaces it is refused to the other...
            // ...so the other can only come between where there was none.
            if (there_before) {
                EXPECT_EQ(other().create_file("NEW.DAT", 0).error, err::kSharingViolation);
            } else {
                theirs = other().create_file("NEW.DAT", 0);
            }
        });
        const auto made = dos().create_file_holding("NEW.DAT", bytes("mine"));
        set_host_write_hook(nullptr);
        if (there_before) {
            ASSERT_TRUE(made.ok());
            EXPECT_EQ(read_file(drive_c / "NEW.DAT"), "mine");
            ASSERT_EQ(dos().close_handle(made.value), 0);
            continue;
        }
        ASSERT_TRUE(theirs.ok());
        EXPECT_EQ(made.error, err::kSharingViolation);
        const auto wrote = other().write_bytes(theirs.value, bytes("theirs"));
        EXPECT_TRUE(wrote.ok());
        EXPECT_EQ(read_file(drive_c / "NEW.DAT"), "theirs");  // written into the named file
        EXPECT_FALSE(std::filesystem::exists(drive_c / "NEW.DAT.$"));
        ASSERT_EQ(other().close_handle(theirs.value), 0);
    }
}

// A shared file (the shared-file service's deny-none opens) is made by one session alone,
// then shared: the others open it beside the maker, and a create by another while they
// have it is refused with the file left as it was.
TEST_F(CreateBesideAnotherSession, ASharedFileIsMadeAloneThenShared) {
    const auto made = dos().create_file_holding("SHARED.DAT", bytes("first block"));
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(other().open_file("SHARED.DAT", 0x42).error, err::kSharingViolation);
    dos().share_handle(made.value);
    const auto beside = other().open_file("SHARED.DAT", 0x42);
    ASSERT_TRUE(beside.ok());
    EXPECT_EQ(other().create_file_holding("SHARED.DAT", bytes("again")).error, err::kSharingViolation);
    EXPECT_EQ(read_file(drive_c / "SHARED.DAT"), "first block");
    ASSERT_EQ(other().close_handle(beside.value), 0);
    ASSERT_EQ(dos().close_handle(made.value), 0);
    const auto again = other().create_file_holding("SHARED.DAT", bytes("again"));
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(read_file(drive_c / "SHARED.DAT"), "again");
}

// What a stop or someone else left under the temporary name: used emptied when it is a
// temporary (one regular file of one link), otherwise removed, never written through.
TEST_F(CreateBesideAnotherSession, WhatLiesUnderTheTemporaryNameIsNeverWrittenThrough) {
    const std::filesystem::path outside = drive_c / "OUTSIDE.TXT";
    const std::filesystem::path temporary = drive_c / "NEW.DAT.$";
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"a longer temporary left by a stop", [&] { write_file(temporary, std::string(500, 'x')); }},
        {"a second link to another file",
         [&] { std::filesystem::create_hard_link(outside, temporary); }},
        {"a symbolic link", [&] { std::filesystem::create_symlink(outside, temporary); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(outside, "outside");
        c.plant();
        const auto made = dos().create_file_holding("NEW.DAT", bytes("new"));
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(read_file(drive_c / "NEW.DAT"), "new");
        EXPECT_EQ(read_file(outside), "outside");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
        ASSERT_EQ(dos().close_handle(made.value), 0);
    }
}

}  // namespace
}  // namespace korvante::dos::testing
