#pragma once
// The leaf blocks that a scan or a walk along an index's leaf chain has passed. A sound
// chain passes each block once: a link word or a physical successor that leads back to a
// block already passed goes round a loop, and the index is damaged.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvante::datafile {

class LeafTrail {
public:
    // Notes block `block` as passed; false when it was passed already.
    bool enter(uint16_t block) {
        if (bits_.empty()) {
            if (std::find(passed_.begin(), passed_.end(), block) != passed_.end()) return false;
            passed_.push_back(block);
            // Past a few blocks a bit a block number keeps every look-up short.
            if (passed_.size() > kListed) {
                bits_.assign(kWords, 0);
                for (uint16_t b : passed_) set(b);
            }
            return true;
        }
        if (test(block)) return false;
        set(block);
        passed_.push_back(block);
        return true;
    }
    void clear() {
        if (!bits_.empty())
            for (uint16_t b : passed_) bits_[b / 64] &= ~(uint64_t(1) << (b % 64));
        passed_.clear();
    }
    std::size_t size() const { return passed_.size(); }

private:
    static constexpr std::size_t kListed = 32;
    static constexpr std::size_t kWords = 0x10000 / 64;

    bool test(uint16_t b) const { return (bits_[b / 64] >> (b % 64)) & 1; }
    void set(uint16_t b) { bits_[b / 64] |= uint64_t(1) << (b % 64); }

    std::vector<uint16_t> passed_;
    std::vector<uint64_t> bits_;
};

}  // namespace korvante::datafile
