// The date, the time of day and the country, with their INT 21h rows (2Ah-2Dh, 38h).
#include <chrono>

#include "dos/clock.h"
#include "dos/country.h"
#include "dos/dos_impl.h"
#include "dos/int21_rows.h"

namespace korvante::dos {

TimeOfDay Dos::time_of_day() {
    const uint64_t ticks = bios_->ticks();
    // DOS turns the tick count into hundredths: 65,536 / 1,193,180 seconds a tick.
    const uint64_t hundredths = ticks * 6'553'600 / Clock::kTimerHz;
    TimeOfDay t;
    t.hour = uint8_t(hundredths / 360'000 % 24);
    t.minute = uint8_t(hundredths / 6'000 % 60);
    t.second = uint8_t(hundredths / 100 % 60);
    t.hundredths = uint8_t(hundredths % 100);
    return t;
}

bool Dos::set_time_of_day(TimeOfDay t) {
    if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hundredths > 99) return false;
    const uint64_t hundredths =
        uint64_t(t.hour) * 360'000 + t.minute * 6'000u + t.second * 100u + t.hundredths;
    // Rounded up, so that reading the time back gives the time set.
    bios_->set_ticks(uint32_t((hundredths * Clock::kTimerHz + 6'553'599) / 6'553'600));
    return true;
}

DosDate Dos::date() {
    namespace chrono = std::chrono;
    const chrono::sys_days today = bios_->clock().date();
    const chrono::year_month_day ymd(today);
    DosDate d;
    d.year = uint16_t(int(ymd.year()));
    d.month = uint8_t(unsigned(ymd.month()));
    d.day = uint8_t(unsigned(ymd.day()));
    d.day_of_week = uint8_t(chrono::weekday(today).c_encoding());
    return d;
}

bool Dos::set_date(uint16_t year, uint8_t month, uint8_t day) {
    namespace chrono = std::chrono;
    const chrono::year_month_day ymd{chrono::year{year}, chrono::month{month}, chrono::day{day}};
    if (year < 1980 || year > 2099 || !ymd.ok()) return false;
    bios_->clock().set_date(chrono::sys_days(ymd));
    return true;
}

Result<CountryBuffer> Dos::country_info() {
    const Country* c = find_country(impl_->country);
    if (!c) return {{}, err::kFileNotFound};
    return {build_country_buffer(*c, settings_.dos2_country_layout,
                                 impl_->case_map_stub.segment, impl_->case_map_stub.offset),
            0};
}

std::span<const Dos::Impl::Int21Row> Dos::Impl::clock_country_rows() {
    using namespace int21;
    using machine::Cpu;
    static constexpr Int21Row kRows[] = {
    {0x2A, [](Dos::Impl& d, Cpu& cpu) {
         const DosDate date = d.dos.date();
         cpu.state.set_al(date.day_of_week);
         cpu.state.cx() = date.year;
         cpu.state.set_dh(date.month);
         cpu.state.set_dl(date.day);
         return CallEnd(kDone);
     }},
    {0x2B, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         s.set_al(d.dos.set_date(s.cx(), s.dh(), s.dl()) ? 0x00 : 0xFF);
         return CallEnd(kDone);
     }},
    {0x2C, [](Dos::Impl& d, Cpu& cpu) {
         const TimeOfDay t = d.dos.time_of_day();
         cpu.state.set_ch(t.hour);
         cpu.state.set_cl(t.minute);
         cpu.state.set_dh(t.second);
         cpu.state.set_dl(t.hundredths);
         return CallEnd(kDone);
     }},
    {0x2D, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const bool ok = d.dos.set_time_of_day({s.ch(), s.cl(), s.dh(), s.dl()});
         s.set_al(ok ? 0x00 : 0xFF);
         return CallEnd(kDone);
     }},
    {0x38, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const uint16_t code = s.al() == 0 ? d.country : s.al() == 0xFF ? s.bx() : s.al();
         const Country* c = find_country(code);
         if (!c) return finish(cpu, err::kFileNotFound, 0);
         if (s.dx() == 0xFFFF) {  // DOS 3.3: set the current country
             d.country = code;
             return finish(cpu, 0, s.ax());
         }
         const auto b = build_country_buffer(*c, d.dos.settings().dos2_country_layout,
                                             d.case_map_stub.segment, d.case_map_stub.offset);
         cpu.memory().write_block(s.ds(), s.dx(), b);
         s.bx() = c->code;
         return finish(cpu, 0, s.ax());
     }},
    };
    return kRows;
}

}  // namespace korvante::dos
