#include "dos/open_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos_error.h"
#include "dos/eintr_retry.h"

namespace korvante::dos {

namespace {

bool set_lock(int fd, short type, off_t at, bool* conflict) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    lock.l_pid = 0;  // open-file-description locks want 0 here
    const int r = retry_on_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
    if (conflict) *conflict = r != 0 && (errno == EAGAIN || errno == EACCES);
    return r == 0;
}

void on_lock_timer(int) {}  // only interrupts the wait

void pause_ms(long ms) {
    timespec t{0, ms * 1'000'000L};
    (void)retry_on_eintr([&] { return ::nanosleep(&t, &t); });  // sleeps what is left
}

long long ms_since(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// Where no timer can be set: tries with short pauses between them until the time is over.
bool take_byte_lock_by_tries(int fd, short type, off_t at, unsigned wait_ms) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool conflict = true;
    while (conflict && ms_since(start) < wait_ms) {
        pause_ms(1);
        if (set_lock(fd, type, at, &conflict)) return true;
    }
    return false;
}

}  // namespace

bool take_byte_lock(int fd, off_t at, OpenLock how, unsigned wait_ms) {
    const short type = how == OpenLock::Alone ? F_WRLCK : F_RDLCK;
    bool conflict = false;
    if (set_lock(fd, type, at, &conflict)) return true;
    if (!conflict || wait_ms == 0) return false;
    // The host's own wait (F_OFD_SETLKW) wakes the moment the lock is free, where tries
    // with pauses between them could miss it again and again while other sessions take it
    // in turn; a timer's signal ends the wait when the time is over.
    struct sigaction quiet {}, before {};
    quiet.sa_handler = on_lock_timer;
    ::sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;  // no SA_RESTART: the signal interrupts the wait
    ::sigaction(SIGALRM, &quiet, &before);
    itimerval timer{};
    timer.it_value.tv_sec = time_t(wait_ms / 1000);
    timer.it_value.tv_usec = suseconds_t((wait_ms % 1000) * 1000);
    if (::setitimer(ITIMER_REAL, &timer, nullptr) != 0) {
        ::sigaction(SIGALRM, &before, nullptr);
        return take_byte_lock_by_tries(fd, type, at, wait_ms);
    }
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    bool got = false;
    while (true) {
        if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0) {
            got = true;
            break;
        }
        if (errno != EINTR) break;
        itimerval left{};
        ::getitimer(ITIMER_REAL, &left);
        // Another signal interrupted the wait: it goes on while the timer runs.
        if (left.it_value.tv_sec == 0 && left.it_value.tv_usec == 0) break;
    }
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
    return got;
}

void drop_byte_lock(int fd, off_t at) { (void)set_lock(fd, F_UNLCK, at, nullptr); }

namespace {

// 00h, or 20h when another session's lock is in the way. A host whose file system has no
// such locks refuses them otherwise: there the files are used as before.
uint16_t lock_or_refuse(int fd, OpenLock how, bool& granted) {
    granted = take_byte_lock(fd, kOpenLockOffset, how, 0);
    if (granted) return 0;
    return errno == EAGAIN || errno == EACCES ? err::kSharingViolation : 0;
}

}  // namespace

uint16_t take_open_lock(int fd, OpenLock how) {
    bool granted = false;
    return lock_or_refuse(fd, how, granted);
}

uint16_t OpenLocks::acquire(int fd, OpenLock how, HostFileKey& key) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return err::kAccessDenied;
    key = {st.st_dev, st.st_ino};
    if (auto it = held_.find(key); it != held_.end()) {
        Held& h = it->second;
        // The session holds the file already; one that wants it alone now asks for more.
        if (how == OpenLock::Alone && h.how != OpenLock::Alone) {
            // The holder may be a descriptor for reading only, which the host lets take
            // no lock for writing: the new descriptor becomes the holder. The session's
            // shared lock is given up first (two descriptions of one process would be in
            // each other's way); should another session take the file in that moment,
            // this open is refused and the shared lock taken again.
            HostFd holder(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
            if (holder.get() < 0) return err::kTooManyOpenFiles;
            drop_byte_lock(h.holder.get(), kOpenLockOffset);
            bool granted = false;
            if (const uint16_t e = lock_or_refuse(holder.get(), how, granted); e != 0) {
                (void)lock_or_refuse(h.holder.get(), OpenLock::Shared, h.granted);
                return e;
            }
            h.granted = granted;
            h.holder = std::move(holder);
            h.how = OpenLock::Alone;
        }
        ++h.opens;
        return 0;
    }
    Held h;
    h.holder = HostFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (h.holder.get() < 0) return err::kTooManyOpenFiles;
    if (const uint16_t e = lock_or_refuse(h.holder.get(), how, h.granted); e != 0) return e;
    h.how = how;
    h.opens = 1;
    held_.emplace(key, std::move(h));
    return 0;
}

void OpenLocks::share(const HostFileKey& key) {
    const auto it = held_.find(key);
    if (it == held_.end() || it->second.how == OpenLock::Shared) return;
    // The host turns the lock of the same description into the other kind in one step.
    (void)take_byte_lock(it->second.holder.get(), kOpenLockOffset, OpenLock::Shared, 0);
    it->second.how = OpenLock::Shared;
}

void OpenLocks::release(const HostFileKey& key) {
    const auto it = held_.find(key);
    if (it == held_.end()) return;
    if (--it->second.opens == 0) held_.erase(it);  // closing the holder drops the lock
}

}  // namespace korvante::dos
