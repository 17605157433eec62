#pragma once
// The keyboard's type-ahead as the front ends keep it: the fifteen keys the BIOS buffer
// holds, and behind them what is left of a paste, which moves up as the program takes keys,
// so that a paste longer than the buffer arrives whole and in order.

#include <cstddef>
#include <deque>
#include <string>

#include "dos/console.h"

namespace korvante::host {

class TypeAhead {
public:
    static constexpr std::size_t kTypeAhead = 15;
    // The longest paste kept; the rest of a longer one is dropped.
    static constexpr std::size_t kLongestPaste = 65536;

    enum class Outcome {
        Taken,
        BufferFull,  // a typed key the full buffer drops (the BIOS beeps)
        PasteCut,    // the first key of a paste past the longest kept: the rest is dropped
        Dropped,     // a further key of such a paste, dropped without a word
    };

    // A typed key; keys typed while a paste is still going in come after it.
    Outcome type(dos::Key key) {
        if (!pasted_.empty()) return paste(key);
        if (typed_.size() >= kTypeAhead) return Outcome::BufferFull;
        typed_.push_back(key);
        return Outcome::Taken;
    }

    Outcome paste(dos::Key key) {
        if (typed_.size() + pasted_.size() >= kLongestPaste) {
            const bool first = !paste_cut_;
            paste_cut_ = true;
            return first ? Outcome::PasteCut : Outcome::Dropped;
        }
        pasted_.push_back(key);
        refill();
        return Outcome::Taken;
    }

    bool empty() const { return typed_.empty(); }
    std::size_t size() const { return typed_.size(); }
    dos::Key front() const { return typed_.front(); }

    dos::Key take() {
        const dos::Key key = typed_.front();
        typed_.pop_front();
        refill();
        return key;
    }

    // The program's flush: a paste is not its type-ahead, so what is still to come of it
    // stays.
    void flush() {
        typed_.clear();
        refill();
    }

    static std::string paste_cut_reason() {
        return "a paste longer than " + std::to_string(kLongestPaste) +
               " keys, whose rest is dropped";
    }

private:
    void refill() {
        while (typed_.size() < kTypeAhead && !pasted_.empty()) {
            typed_.push_back(pasted_.front());
            pasted_.pop_front();
        }
        if (pasted_.empty()) paste_cut_ = false;
    }

    std::deque<dos::Key> typed_;
    std::deque<dos::Key> pasted_;
    bool paste_cut_ = false;
};

}  // namespace korvante::host
