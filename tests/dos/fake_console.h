#pragma once
// A console for tests: keys come from a queue, and what DOS asks of the front end is
// counted. With the queue empty, a key wait ends the program as the headless front end does.

#include <deque>
#include <initializer_list>

#include "dos/console.h"
#include "dos/program_exit.h"

namespace korvante::dos::testing {

class FakeConsole : public Console {
public:
    void type(std::initializer_list<Key> keys) { keys_.insert(keys_.end(), keys); }
    void type_text(std::string_view text) {
        for (char c : text) keys_.push_back(Key{uint8_t(c), 0});
    }

    Key wait_key() override {
        ++waits;
        if (keys_.empty()) throw ProgramExit{3};
        Key k = keys_.front();
        keys_.pop_front();
        return k;
    }
    std::optional<Key> peek_key() override {
        if (keys_.empty()) return std::nullopt;
        return keys_.front();
    }
    void flush_keys() override { ++flushes; }
    void bell() override { ++bells; }
    void present() override { ++presents; }

    std::size_t keys_left() const { return keys_.size(); }

    int waits = 0;
    int flushes = 0;
    int bells = 0;
    int presents = 0;

private:
    std::deque<Key> keys_;
};

}  // namespace korvante::dos::testing
