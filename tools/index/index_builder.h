#pragma once
// Building a fresh index from a list of entries: sorted by key (equal keys keep their
// order), leaf blocks filled to a chosen share of their entry area, as many branch levels
// as the number of leaf blocks needs, and the free block last.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "progress.h"

namespace korvante::indextool {

// What a leaf entry says besides its key.
struct EntryPlace {
    uint8_t path_slot = 0;
    uint16_t block = 1;
    uint8_t position = 0;
};

class EntryList {
public:
    explicit EntryList(uint8_t key_length) : key_length_(key_length) {}

    uint8_t key_length() const { return key_length_; }
    std::size_t size() const { return places_.size(); }
    std::span<const uint8_t> key(std::size_t i) const {
        return {keys_.data() + i * key_length_, key_length_};
    }
    const EntryPlace& place(std::size_t i) const { return places_[i]; }

    void add(std::span<const uint8_t> key, const EntryPlace& place) {
        keys_.insert(keys_.end(), key.begin(), key.end());
        places_.push_back(place);
    }
    void reserve(std::size_t n) {
        keys_.reserve(n * key_length_);
        places_.reserve(n);
    }

private:
    uint8_t key_length_;
    std::vector<uint8_t> keys_;
    std::vector<EntryPlace> places_;
};

inline constexpr int kDefaultFillPercent = 80;

struct BuildSettings {
    int fill_percent = kDefaultFillPercent;  // share of each leaf's slots given to entries
    uint16_t data_end = 1;                   // header bytes 4-5
    uint8_t data_slot = 0;                   // header byte 6
    uint8_t header_byte7 = 0;                // header byte 7
    uint8_t open_data_slot = 0;              // header byte 10
};

struct BuiltIndex {
    std::vector<uint8_t> bytes;
    uint8_t levels = 0;
    uint32_t branch_blocks = 0;
    uint32_t leaf_blocks = 0;
    uint32_t blocks = 0;
    // Keys too long for two entries in a branch block: no branch level, searches go
    // through the leaf blocks in order.
    bool without_branches = false;
};

// Throws ToolError (exit status 1) when the index would need more blocks than block
// numbers can name.
BuiltIndex build_index(const EntryList& entries, const BuildSettings& settings,
                       const ProgressOutput& progress);

// Its branch levels in words, as create and rebuild report them: "2 branch levels".
std::string levels_text(const BuiltIndex& built);

}  // namespace korvante::indextool
