#pragma once
// Runs of characters taken eight at a time: between a file's block and a variable, or
// into a record's output, up to the first one the statement must decide on its own (a line
// end, a TAB, a blank to compress). A word of eight bytes is read as one little-endian
// number, its first byte lowest.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvante::datafile {

static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");

inline constexpr uint64_t kEveryByte = 0x0101010101010101u;

// Marks (the high bit of the byte) the bytes of `x` below `n`, at most 80h. Bytes after the
// first one marked may be marked too, so only the first mark counts.
constexpr uint64_t bytes_below(uint64_t x, uint8_t n) {
    return (x - kEveryByte * n) & ~x & (kEveryByte << 7);
}

// Marks the bytes of `x` equal to `b`, as bytes_below does.
constexpr uint64_t bytes_equal(uint64_t x, uint8_t b) { return bytes_below(x ^ (kEveryByte * b), 1); }

// How many bytes come before the first one marked: 8 where none is.
constexpr std::size_t bytes_before_mark(uint64_t marks) {
    return std::size_t(std::countr_zero(marks)) / 8;
}

inline uint64_t load_word(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Copies bytes from `from` to `to`, at most `room`, up to the first one for which
// `stops(byte)` holds; returns how many were copied. `may_stop(word)` must mark a byte of
// every eight bytes among which one stops. The result is that of a forward copy byte by
// byte, each byte read before it is stored, also where the two ranges overlap.
template <class Stops, class MayStop>
std::size_t copy_run(const uint8_t* from, uint8_t* to, std::size_t room, Stops stops,
                     MayStop may_stop) {
    std::size_t n = 0;
    // Eight at a time only where no byte stored can be one still to be read.
    if (to <= from || to >= from + room) {
        for (; n + 8 <= room; n += 8) {
            const uint64_t word = load_word(from + n);
            if (may_stop(word) != 0) break;
            std::memcpy(to + n, &word, sizeof word);
        }
    }
    for (; n < room && !stops(from[n]); ++n) to[n] = from[n];
    return n;
}

}  // namespace korvante::datafile
