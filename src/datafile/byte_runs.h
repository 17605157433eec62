#pragma once
// Runs of bytes copied between a file's block and a variable in one go: the characters
// that stand for themselves, up to the first one the statement must decide on its own (a
// line end, a TAB, a blank to compress). Eight bytes are looked at together where none of
// them stops the run.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvante::datafile {

// Whether any of the eight bytes of `x` is below `n` (at most 80h).
constexpr bool any_byte_below(uint64_t x, uint8_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    return ((x - kOnes * n) & ~x & kHighs) != 0;
}

// Whether any of the eight bytes of `x` is `b`.
constexpr bool any_byte_is(uint64_t x, uint8_t b) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    return any_byte_below(x ^ (kOnes * b), 1);
}

// Copies bytes from `from` to `to`, at most `room`, up to the first one for which
// `stops(byte)` holds; returns how many were copied. `stops_any(word)` must hold for every
// eight bytes (read as one little-endian word) among which one stops. The result is that of
// a forward copy byte by byte, each byte read before it is stored, also where the two
// ranges overlap.
template <class Stops, class StopsAny>
std::size_t copy_run(const uint8_t* from, uint8_t* to, std::size_t room, Stops stops,
                     StopsAny stops_any) {
    std::size_t n = 0;
    // Eight at a time only where no byte stored can be one still to be read.
    if (to <= from || to >= from + room) {
        for (; n + 8 <= room; n += 8) {
            uint64_t word;
            std::memcpy(&word, from + n, 8);
            if (stops_any(word)) break;
            std::memcpy(to + n, &word, 8);
        }
    }
    for (; n < room && !stops(from[n]); ++n) to[n] = from[n];
    return n;
}

}  // namespace korvante::datafile
