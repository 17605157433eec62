#pragma once
// The connection to a remote front end: the descriptors korvante was given (one socket,
// or a pipe to read and one to write), and the frames written on it. A write that fails
// marks the link lost; the console ends the run at its next keyboard wait, and whatever
// is sent after that is dropped.

#include <string>
#include <string_view>

#include "host/remote_protocol.h"

namespace korvante::host {

class RemoteLink {
public:
    // The descriptors stay open for the life of the process; they are not closed here.
    RemoteLink(int input_fd, int output_fd);

    int input_fd() const { return input_fd_; }

    // Writes one frame whole; false, and the link lost, when it cannot.
    bool send(remote::Type type, std::string_view payload);

    bool lost() const { return !lost_.empty(); }
    const std::string& lost_reason() const { return lost_; }
    void lose(std::string why) {
        if (lost_.empty())
            lost_ = std::move(why);
    }

private:
    int input_fd_;
    int output_fd_;
    std::string lost_;
};

}  // namespace korvante::host
