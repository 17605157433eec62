#pragma once
// A console for tests: keys come from a list, what DOS asks of the front end is counted,
// and a wait with no key left ends the run with exit status 3, as the headless front end
// does.

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "dos/console.h"
#include "dos/program_exit.h"

namespace korvante::testing {

class ScriptedConsole : public dos::Console {
public:
    ScriptedConsole() = default;
    explicit ScriptedConsole(std::string_view text) { type(text); }

    void type(std::string_view text) {
        for (char c : text) keys_.push_back(dos::Key{uint8_t(c), 0});
    }
    void type(std::initializer_list<dos::Key> keys) { keys_.insert(keys_.end(), keys); }
    void press(dos::Key key) { keys_.push_back(key); }

    dos::Key wait_key() override {
        ++waits;
        if (keys_.empty()) throw dos::ProgramExit{3};
        dos::Key k = keys_.front();
        keys_.pop_front();
        return k;
    }
    std::optional<dos::Key> peek_key() override {
        if (keys_.empty()) return std::nullopt;
        return keys_.front();
    }
    bool after_empty_poll(std::chrono::milliseconds wait) override {
        if (wait.count() > 0) ++idle_waits;
        return false;
    }
    void flush_keys() override { ++flushes; }
    void bell() override { ++bells; }
    void present() override { ++presents; }

    std::size_t keys_left() const { return keys_.size(); }

    int waits = 0;
    int idle_waits = 0;  // empty polls the front end was allowed to wait at
    int flushes = 0;
    int bells = 0;
    int presents = 0;

private:
    std::deque<dos::Key> keys_;
};

}  // namespace korvante::testing
