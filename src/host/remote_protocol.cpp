#include "host/remote_protocol.h"

#include <stdexcept>

namespace korvante::host::remote {
namespace {

void put16(std::string& out, std::size_t value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

uint32_t get32(std::string_view bytes, std::size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

std::size_t get16(std::string_view bytes, std::size_t at) {
    return std::size_t(uint8_t(bytes[at])) | std::size_t(uint8_t(bytes[at + 1])) << 8;
}

constexpr std::size_t kScreenHeader = 6;  // flags, row, column, start and end line, shape
constexpr std::size_t kRunHeader = 4;     // first cell, count

}  // namespace

std::string frame(Type type, std::string_view payload) {
    std::string out;
    const std::size_t length = payload.size() + 1;
    out.reserve(length + 4);
    for (int shift = 0; shift < 32; shift += 8)
        out += char((length >> shift) & 0xFF);
    out += char(type);
    out.append(payload);
    return out;
}

std::optional<std::string> FrameReader::next() {
    const std::string_view waiting = std::string_view(buffer_).substr(start_);
    if (waiting.size() < 4)
        return std::nullopt;
    const uint32_t length = get32(waiting, 0);
    if (length == 0)
        throw std::runtime_error("an empty frame");
    if (length > longest_)
        throw std::runtime_error("a frame of " + std::to_string(length) +
                                 " bytes, longer than the " + std::to_string(longest_) +
                                 " accepted");
    if (waiting.size() - 4 < length)
        return std::nullopt;
    std::string body(waiting.substr(4, length));
    start_ += 4 + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 65536) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return body;
}

std::optional<std::string> screen_update(const ScreenSnapshot* before, const ScreenSnapshot& now) {
    std::string out;
    out += char(now.monochrome ? 1 : 0);
    out += char(now.cursor.row);
    out += char(now.cursor.column);
    out += char(now.cursor.start_line);
    out += char(now.cursor.end_line);
    out += char(cursor_shape(now));
    bool changed = !before || before->monochrome != now.monochrome ||
                   before->cursor.row != now.cursor.row ||
                   before->cursor.column != now.cursor.column ||
                   before->cursor.start_line != now.cursor.start_line ||
                   before->cursor.end_line != now.cursor.end_line;
    const std::size_t cells = now.cells.size();
    std::size_t i = 0;
    while (i < cells) {
        if (before && before->cells[i] == now.cells[i]) {
            ++i;
            continue;
        }
        // A run goes on over short stretches of unchanged cells: four bytes of a new
        // run's header cost as much as two cells.
        std::size_t end = i + 1;
        std::size_t same = 0;
        for (std::size_t j = i + 1; j < cells && same <= 2; ++j) {
            if (before && before->cells[j] == now.cells[j]) {
                ++same;
            } else {
                same = 0;
                end = j + 1;
            }
        }
        put16(out, i);
        put16(out, end - i);
        for (std::size_t j = i; j < end; ++j) {
            out += char(now.cells[j].character);
            out += char(now.cells[j].attribute);
        }
        changed = true;
        i = end;
    }
    if (!changed)
        return std::nullopt;
    return out;
}

void apply_screen_update(ScreenSnapshot& shot, std::string_view payload) {
    if (payload.size() < kScreenHeader)
        throw std::runtime_error("a screen message shorter than its header");
    shot.monochrome = (uint8_t(payload[0]) & 1) != 0;
    shot.cursor.row = uint8_t(payload[1]);
    shot.cursor.column = uint8_t(payload[2]);
    shot.cursor.start_line = uint8_t(payload[3]);
    shot.cursor.end_line = uint8_t(payload[4]);
    std::size_t at = kScreenHeader;
    while (at < payload.size()) {
        if (payload.size() - at < kRunHeader)
            throw std::runtime_error("a screen message with a cut-off run");
        const std::size_t first = get16(payload, at);
        const std::size_t count = get16(payload, at + 2);
        at += kRunHeader;
        if (count == 0 || first + count > shot.cells.size() || payload.size() - at < count * 2)
            throw std::runtime_error("a screen message with a run outside the screen");
        for (std::size_t j = 0; j < count; ++j, at += 2)
            shot.cells[first + j] = {uint8_t(payload[at]), uint8_t(payload[at + 1])};
    }
}

}  // namespace korvante::host::remote
