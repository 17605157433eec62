#pragma once
// The bells a run rang, each with the number of keys the program had taken by then, so
// that a test or a batch job can see which key was refused (--bells FILE).

#include <cstddef>
#include <string>
#include <vector>

namespace korvante::host {

class BellLog {
public:
    void ring(std::size_t keys_taken) { keys_.push_back(keys_taken); }
    std::size_t count() const { return keys_.size(); }

    // One line a bell: "bell after 3 keys".
    std::string text() const {
        std::string out;
        for (std::size_t keys : keys_)
            out += "bell after " + std::to_string(keys) + (keys == 1 ? " key\n" : " keys\n");
        return out;
    }

private:
    std::vector<std::size_t> keys_;
};

}  // namespace korvante::host
