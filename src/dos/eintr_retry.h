#pragma once
// A host call that a signal cut short (it failed with EINTR before doing anything) is
// made again until it ends otherwise. For the calls that fail with -1 and errno: read,
// write, open, fcntl, waitpid, nanosleep, sendmsg and the like. The lowest layer that
// calls the host keeps it, so that every program of ours retries in the one way.
//
//     const ssize_t n = retry_on_eintr([&] { return ::read(fd, buffer, size); });
//
// A call that must end on a signal (a wait that a timer's signal stops) is not one.

#include <cerrno>

namespace korvante::dos {

template <class Call>
auto retry_on_eintr(Call&& call) -> decltype(call()) {
    decltype(call()) result;
    do result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace korvante::dos
