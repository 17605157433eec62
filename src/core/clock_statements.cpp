#include "core/clock_statements.h"

#include <chrono>

#include "dos/bios.h"
#include "dos/dos.h"
#include "values/register_table.h"

namespace korvante::core {

namespace {

constexpr uint32_t kTicksPerMinute = 1092;
constexpr uint32_t kTicksPerSecond = 18;
constexpr uint16_t kSecondsPerMinute = 60;
constexpr uint16_t kMinuteModulus = 3600;  // SET_TIME's, not the minutes of a day
constexpr unsigned kSecondsPerHour = 3600;

constexpr uint8_t kSecondsRegister = 1;
constexpr uint8_t kMinutesRegister = 2;

unsigned second_of_hour(const dos::TimeOfDay& t) {
    return unsigned(t.minute) * kSecondsPerMinute + t.second;
}

}  // namespace

kernel::ServiceResult get_time(kernel::OperandStream&, kernel::Runtime& rt) {
    const uint32_t ticks = rt.dos.bios().ticks();
    values::set_register(rt, kMinutesRegister, uint16_t(ticks / kTicksPerMinute));
    values::set_register(rt, kSecondsRegister,
                         uint16_t(ticks % kTicksPerMinute / kTicksPerSecond));
    return kernel::ServiceResult::with_flags();
}

// Every register value gives a defined count: the carry and the minutes are worked out
// in 16 bits without a limit on either register.
kernel::ServiceResult set_time(kernel::OperandStream&, kernel::Runtime& rt) {
    const uint16_t seconds = values::register_value(rt, kSecondsRegister);
    const uint16_t minutes = uint16_t(values::register_value(rt, kMinutesRegister) +
                                      seconds / kSecondsPerMinute);
    values::set_register(rt, kMinutesRegister, minutes);
    const uint32_t ticks = uint32_t(minutes % kMinuteModulus) * kTicksPerMinute +
                           uint32_t(seconds % kSecondsPerMinute) * kTicksPerSecond;
    rt.dos.bios().set_ticks(ticks);
    return kernel::ServiceResult::with_flags();
}

kernel::ServiceResult wait_seconds(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const unsigned seconds = operands.byte();
    dos::Dos& dos = rt.dos;
    const unsigned start = second_of_hour(dos.time_of_day());
    for (;;) {
        const dos::TimeOfDay now = dos.time_of_day();
        const unsigned passed = (second_of_hour(now) + kSecondsPerHour - start) % kSecondsPerHour;
        if (passed >= seconds) break;
        // Up to the second the wait ends in, as far as the hundredths tell; the tick count
        // may reach it a little later, and the next reading then waits the rest.
        const unsigned left_ms = (seconds - passed) * 1000 - unsigned(now.hundredths) * 10;
        dos.idle(std::chrono::milliseconds(left_ms));
    }
    return kernel::ServiceResult::with_flags();
}

}  // namespace korvante::core
