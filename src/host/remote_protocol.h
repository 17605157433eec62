#pragma once
// The messages between korvante and a remote front end (korvante-web), over a socket or a
// pair of pipes: frames of a 32-bit little-endian length, then that many bytes, the first
// of them the message type. docs/web-protocol.md describes every message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen_snapshot.h"

namespace korvante::host::remote {

inline constexpr uint8_t kProtocolVersion = 1;
// The longest frame either side accepts: a print job's PDF fits, a paste of 64K keys too.
inline constexpr std::size_t kLongestFrame = 64u << 20;
inline constexpr std::size_t kLongestInputFrame = 1u << 20;

enum class Type : uint8_t {
    // From korvante.
    Hello = 0x01,     // version, rows, columns
    Screen = 0x02,    // cursor and shape, then runs of changed cells
    Bell = 0x03,
    PrintJob = 0x04,  // the job's number, then its PDF
    // From the front end.
    Key = 0x10,       // ASCII code, scan code
    Paste = 0x11,     // UTF-8 text, typed as pasted
    Refresh = 0x12,   // send the whole screen again (after a reload)
};

// A frame's bytes: its length, type and payload.
std::string frame(Type type, std::string_view payload);

// Splits the bytes that arrive into frames; a frame longer than the limit is an error.
class FrameReader {
public:
    explicit FrameReader(std::size_t longest) : longest_(longest) {}

    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole frame (its type byte and payload), if one has arrived. Throws
    // std::runtime_error for a frame that is empty or longer than the limit.
    std::optional<std::string> next();

private:
    std::size_t longest_;
    std::string buffer_;
    std::size_t start_ = 0;
};

// The Screen message that brings `before` up to `now`: the cursor, and the cells that
// differ in runs; every cell when `before` is nothing. Nothing when the two are the same.
std::optional<std::string> screen_update(const ScreenSnapshot* before, const ScreenSnapshot& now);

// Applies a Screen message's payload to `shot` (the front end's side, and the tests').
// Throws std::runtime_error for one that is malformed.
void apply_screen_update(ScreenSnapshot& shot, std::string_view payload);

}  // namespace korvante::host::remote
