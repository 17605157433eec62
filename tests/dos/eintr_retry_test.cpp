// A host call cut short by signals is made again until it gets what it waits for; a call
// that fails otherwise ends at once.
#include "dos/eintr_retry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

volatile sig_atomic_t alarms = 0;
void on_alarm(int) { alarms = alarms + 1; }

TEST(EintrRetry, AReadThatSignalsCutShortGoesOnToItsData) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writer thread is born with SIGALRM blocked, so the timer's signals reach only the
    // reading thread, and without SA_RESTART each one makes its read fail with EINTR.
    sigset_t alarm_only;
    ::sigemptyset(&alarm_only);
    ::sigaddset(&alarm_only, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
    alarms = 0;
    std::thread writer([&] {
        while (alarms < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
    });
    struct sigaction quiet {}, before {};
    quiet.sa_handler = on_alarm;
    ::sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;
    ::sigaction(SIGALRM, &quiet, &before);
    const itimerval every_5ms{{0, 5000}, {0, 5000}};
    ::setitimer(ITIMER_REAL, &every_5ms, nullptr);
    ::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);

    int calls = 0;
    char got = 0;
    const ssize_t n = korvante::dos::retry_on_eintr([&] {
        ++calls;
        return ::read(fds[0], &got, 1);
    });

    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
    writer.join();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(got, 'x');
    EXPECT_GT(calls, 1) << "no read was cut short, so nothing was retried";

    // Any other failure is the caller's to see, after one call.
    ::close(fds[1]);
    ::close(fds[0]);
    calls = 0;
    EXPECT_EQ(korvante::dos::retry_on_eintr([&] {
                  ++calls;
                  return ::read(fds[0], &got, 1);
              }),
              -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(calls, 1);
}

}  // namespace
