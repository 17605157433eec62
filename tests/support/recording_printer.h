#pragma once
// A printer sink for tests that keeps what it is given and counts the jobs it is told of.

#include <string>
#include <string_view>

#include "host/printer_sinks.h"

namespace korvante::testing {

struct RecordingPrinter : host::HostPrinter {
    void write(std::span<const uint8_t> bytes) override {
        printed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void end_job() override { ++jobs_ended; }
    std::string finish() override {
        ++finished;
        return {};
    }

    std::string printed;
    int jobs_ended = 0;
    int finished = 0;
};

inline std::span<const uint8_t> byte_span(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace korvante::testing
