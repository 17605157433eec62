#pragma once
// The bells a run rang, each with the number of keys the program had taken by then, so
// that a test or a batch job can see which key was refused (--bells FILE).

#include <cstddef>
#include <string>
#include <vector>

namespace korvante::host {

class BellLog {
public:
    // `why` is for a bell the front end rang itself (input that is no key).
    void ring(std::size_t keys_taken, std::string why = {}) {
        bells_.push_back({keys_taken, std::move(why)});
    }
    std::size_t count() const { return bells_.size(); }

    // One line a bell: "bell after 3 keys", and why where the front end rang it: "bell
    // after 3 keys (an unknown key sequence ESC [99~)".
    std::string text() const {
        std::string out;
        for (const Bell& bell : bells_) {
            out += "bell after " + std::to_string(bell.keys) + (bell.keys == 1 ? " key" : " keys");
            if (!bell.why.empty())
                out += " (" + bell.why + ")";
            out += '\n';
        }
        return out;
    }

private:
    struct Bell {
        std::size_t keys;
        std::string why;
    };
    std::vector<Bell> bells_;
};

}  // namespace korvante::host
