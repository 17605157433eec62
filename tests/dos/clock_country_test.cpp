#include "dos/clock.h"
#include "dos/country.h"
#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

using namespace std::chrono_literals;

class ClockTest : public DosTest {};

TEST_F(ClockTest, FixedClockStartsAtItsTimeAndRepeatsExactly) {
    settings.fixed_clock_seconds = 13 * 3600 + 45 * 60 + 30;
    // The BIOS passes 901,767.9 ticks at 13:45:30; the fixed clock starts on the next one.
    EXPECT_EQ(dos().bios().ticks(), 901'768u);
    // Starting on the next tick matters here: 901,767 ticks are only about 49,529.95 seconds,
    // which would read back as 13:45:29.
    const TimeOfDay t = dos().time_of_day();
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 30);

    // Each call builds a new machine, console and Dos, so two runs have only the settings in
    // common and must give the same 101 readings.
    auto readings = [this] {
        machine::Machine m;
        korvante::testing::ScriptedConsole c;
        Dos d(m, c, settings);
        d.start_program(kPsp);
        std::vector<uint32_t> seen;
        for (int i = 0; i < 100; ++i) seen.push_back(d.bios().ticks());
        d.bios().clock().sleep(10s);
        seen.push_back(d.bios().ticks());
        return seen;
    };
    const auto first = readings();
    EXPECT_EQ(first, readings());
    // Ten seconds are 182 ticks; the readings themselves add a millisecond each.
    EXPECT_NEAR(double(first.back() - first.front()), 182.0 + 100 * 0.0182, 1.0);
}

TEST_F(ClockTest, ABusyWaitOnTheDosTimeEnds) {
    settings.fixed_clock_seconds = 10 * 3600 + 59 * 60 + 58;
    const TimeOfDay start = dos().time_of_day();
    int reads = 0;
    // The hour is left out, so the wait has to survive the minutes wrapping from 59 to 0. From
    // 10:59:58 to 11:00:03 the loop computes 3 - 3598 + 3600 = 5 and stops. At about a millisecond
    // a reading that takes some 5,000 readings, far below the limit of 100,000.
    auto seconds = [](const TimeOfDay& t) { return t.minute * 60 + t.second; };
    while ((seconds(dos().time_of_day()) - seconds(start) + 3600) % 3600 < 5) ASSERT_LT(++reads, 100'000);
    const TimeOfDay end = dos().time_of_day();
    EXPECT_EQ(end.hour, 11);
    EXPECT_EQ(end.minute, 0);
    EXPECT_EQ(end.second, 3);
}

TEST_F(ClockTest, SettingTheTimeMovesOnlyTheClocksOwnOffset) {
    settings.fixed_clock_seconds = 0;
    Bios& bios = dos().bios();
    bios.set_ticks(902'532);
    EXPECT_NEAR(double(bios.ticks()), 902'532.0, 1.0);
    // A count beyond one day is kept and counts on, as the BIOS does.
    bios.set_ticks(2'184'000);
    // One second is 18.2 ticks, hence 2,184,018 below. The count started beyond a day's ticks, and
    // that alone must not raise the midnight flag.
    bios.clock().sleep(1s);
    EXPECT_NEAR(double(bios.ticks()), 2'184'018.0, 1.0);
    EXPECT_FALSE(bios.midnight_passed());
    // Just before midnight the count rolls over once and says so once.
    bios.set_ticks(Clock::kTicksPerDay - 2);
    bios.clock().sleep(1s);
    // Two of the 18.2 ticks finish the old day and about 16 fall in the new one, so a count that
    // failed to roll over would be far above this bound.
    EXPECT_LT(bios.ticks(), 20u);
    EXPECT_TRUE(bios.midnight_passed());
    EXPECT_FALSE(bios.midnight_passed());

    EXPECT_TRUE(dos().set_time_of_day({23, 59, 59, 0}));
    const TimeOfDay t = dos().time_of_day();
    EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 235959);
    // Each entry has one field just past its range: hour 24, minute 60, second 60 or hundredth
    // 100.
    for (TimeOfDay bad : {TimeOfDay{24, 0, 0, 0}, TimeOfDay{0, 60, 0, 0}, TimeOfDay{0, 0, 60, 0},
                          TimeOfDay{0, 0, 0, 100}})
        EXPECT_FALSE(dos().set_time_of_day(bad));
}

TEST_F(ClockTest, RealClockFollowsTheHostFromWhereItWasSet) {
    Bios& bios = dos().bios();
    bios.set_ticks(1000);
    bios.clock().sleep(120ms);
    const uint32_t later = bios.ticks();
    // 120 ms are 2.18 ticks, so at least two whole ticks must have passed. The upper bound of ten
    // ticks, about 549 ms, leaves room for a slow host.
    EXPECT_GE(later, 1002u);
    EXPECT_LE(later, 1010u);
}

// An idle poll sleeps until the next tick: no longer than a tick, and the count has moved
// on when it wakes.
TEST_F(ClockTest, TheNextTickComesWhenTheClockSaysItDoes) {
    Clock& clock = dos().bios().clock();
    for (int round = 0; round < 3; ++round) {
        const uint32_t now = clock.ticks();
        const auto left = clock.until_next_tick();
        EXPECT_GE(left, 1ms);
        EXPECT_LE(left, 55ms);
        clock.sleep(left);
        EXPECT_GT(clock.ticks(), now);
    }
}

// Module code that waits for midnight, then asks DOS the date: the wait reads the DOS time
// (2Ch) or the BIOS tick count with its rollover flag (1Ah/00h), which DOS must not need.
struct MidnightCase {
    // Without a value the fixed clock supplies its own date, 1 January 1980.
    std::optional<std::chrono::year_month_day> start;
    bool wait_on_bios;
    // The weekday is part of both dates and counts from Sunday as 0, so Friday 31 December 1999
    // has 5.
    DosDate before, after;
};

TEST_F(ClockTest, TheDateTurnsWithTheClockAtMidnight) {
    using namespace std::chrono;
    const MidnightCase cases[] = {
        {year(1999) / 12 / 31, false, {1999, 12, 31, 5}, {2000, 1, 1, 6}},
        {year(2024) / 2 / 28, true, {2024, 2, 28, 3}, {2024, 2, 29, 4}},
        {year(2023) / 2 / 28, false, {2023, 2, 28, 2}, {2023, 3, 1, 3}},
        {year(2099) / 12 / 31, true, {2099, 12, 31, 4}, {2100, 1, 1, 5}},
        {std::nullopt, false, {1980, 1, 1, 2}, {1980, 1, 2, 3}},  // a fixed clock's own date
    };
    // wait: mov ah,2Ch; int 21h; cmp ch,0; jne wait        (the hour turns to 0)
    const std::vector<uint8_t> dos_wait = {0xB4, 0x2C, 0xCD, 0x21, 0x80, 0xFD, 0x00, 0x75, 0xF7};
    // wait: mov ah,0; int 1Ah; or al,al; jz wait           (the flag says midnight passed)
    const std::vector<uint8_t> bios_wait = {0xB4, 0x00, 0xCD, 0x1A, 0x08, 0xC0, 0x74, 0xF8};
    // mov ah,2Ah; int 21h; hlt
    const std::vector<uint8_t> ask = {0xB4, 0x2A, 0xCD, 0x21, 0xF4};
    for (const MidnightCase& c : cases) {
        settings.fixed_clock_seconds = 23 * 3600 + 59 * 60 + 59;
        settings.start_date = c.start;
        machine::Machine m;
        korvante::testing::ScriptedConsole keys;
        Dos d(m, keys, settings);
        d.start_program(kPsp);
        // Function 2Ah returns the year in CX, month in DH, day in DL and weekday in AL; the tuple
        // has the same order as dos_date so the two compare directly.
        auto date_of = [](machine::CpuState& s) { return std::tuple(s.cx(), s.dh(), s.dl(), s.al()); };
        auto dos_date = [](const DosDate& x) {
            return std::tuple(x.year, x.month, x.day, x.day_of_week);
        };
        SCOPED_TRACE(c.before.year);
        EXPECT_EQ(dos_date(d.date()), dos_date(c.before));

        // The wait comes first and falls through into the date request. Its closing jump goes back
        // over the whole loop, 9 bytes (F7h) for DOS or 8 bytes (F8h) for the BIOS, so it lands on
        // offset 0 again.
        std::vector<uint8_t> code = c.wait_on_bios ? bios_wait : dos_wait;
        code.insert(code.end(), ask.begin(), ask.end());
        m.memory.write_block(kCodeSegment, 0, code);
        auto& s = m.cpu.state;
        s.cs() = s.ds() = s.ss() = kCodeSegment;
        s.ip = 0;
        // The interrupts in the loop push their return frames, so the stack starts at the top of
        // the segment, well away from the code at offset 0.
        s.sp() = 0xFFFE;
        // Halted means that the program left its wait and reached the closing HLT, with the answer
        // of 2Ah still in the registers.
        ASSERT_EQ(m.cpu.run(50'000'000), machine::StopReason::Halted);
        EXPECT_EQ(date_of(s), dos_date(c.after));
        EXPECT_EQ(d.time_of_day().hour, 0);
    }
}

TEST_F(ClockTest, SettingTheDateMovesOnlyTheEmulatedDate) {
    settings.fixed_clock_seconds = 23 * 3600 + 59 * 60 + 58;
    settings.start_date = std::chrono::year(2001) / 3 / 4;
    struct Set {
        uint16_t year;
        uint8_t month, day;
        uint8_t al;
    };
    const Set sets[] = {
        {2024, 2, 29, 0x00}, {1980, 1, 1, 0x00}, {2099, 12, 31, 0x00}, {1979, 12, 31, 0xFF},
        {2100, 1, 1, 0xFF},  {2023, 2, 29, 0xFF}, {2024, 0, 1, 0xFF},   {2024, 13, 1, 0xFF},
        {2024, 4, 31, 0xFF}, {2024, 1, 0, 0xFF},
    };
    // Holds the date expected after each call. Only an accepted date replaces it, so a refused one
    // such as 29 February 2023 must leave the previous date in force.
    DosDate now = dos().date();
    for (const Set& c : sets) {
        SCOPED_TRACE(c.year * 10000 + c.month * 100 + c.day);
        const machine::CpuState r = int21([&](machine::CpuState& in) {
            in.ax() = 0x2B00;
            in.cx() = c.year;
            // The month goes in DH and the day in DL: 29 February is 021Dh.
            in.dx() = uint16_t(c.month << 8 | c.day);
        });
        EXPECT_EQ(r.al(), c.al);
        // The weekday is a placeholder, as the comparison below leaves it out.
        if (c.al == 0) now = {c.year, c.month, c.day, 0};
        const DosDate got = dos().date();
        EXPECT_EQ(std::tuple(got.year, got.month, got.day), std::tuple(now.year, now.month, now.day));
    }
    // The date set turns at the next midnight like any other.
    ASSERT_TRUE(dos().set_date(2024, 2, 29));
    // The clock was started at 23:59:58, so three seconds cross midnight once, and the leap day
    // turns into Friday 1 March.
    dos().bios().clock().sleep(std::chrono::seconds(3));
    const DosDate next = dos().date();
    EXPECT_EQ(std::tuple(next.year, next.month, next.day, next.day_of_week),
              std::tuple(2024, 3, 1, 5));
}

TEST_F(ClockTest, WithoutAFixedClockTheDateIsTheHostsOrTheOneGiven) {
    const auto host_today = [] {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return std::tuple(uint16_t(local.tm_year + 1900), uint8_t(local.tm_mon + 1),
                          uint8_t(local.tm_mday));
    };
    // The host's date is taken on both sides of the reading, so the test still passes when the
    // host's midnight falls between them.
    const auto before = host_today();
    const DosDate d = dos().date();
    const auto after = host_today();
    const auto got = std::tuple(d.year, d.month, d.day);
    EXPECT_TRUE(got == before || got == after);

    settings.start_date = std::chrono::year(1991) / 8 / 25;
    machine::Machine m;
    Dos given(m, console, settings);
    given.start_program(kPsp);
    const DosDate g = given.date();
    EXPECT_EQ(std::tuple(g.year, g.month, g.day, g.day_of_week), std::tuple(1991, 8, 25, 0));
}

struct CountryCase {
    uint16_t code;
    std::string_view currency;
    char thousands;
    char decimal;
    uint16_t date_format;
};

TEST(CountryBuffer, Dos3LayoutForEachCountry) {
    const CountryCase cases[] = {
        {1, "$", ',', '.', 0},    {44, "\x9C", ',', '.', 1}, {49, "DM", '.', ',', 1},
        {45, "DKK", '.', ',', 1}, {33, "F", ' ', ',', 1},    {31, "\x9F", '.', ',', 1},
        {41, "Fr.", '\'', '.', 1}, {81, "\x9D", ',', '.', 2},
    };
    for (const CountryCase& c : cases) {
        SCOPED_TRACE(c.code);
        const Country* country = find_country(c.code);
        ASSERT_NE(country, nullptr);
        // The false selects the DOS 3 layout; the last two arguments are a segment and an offset,
        // which come back at 12h as a far pointer.
        const auto b = build_country_buffer(*country, false, 0xF000, 0x1234);
        EXPECT_EQ(b[0] | b[1] << 8, c.date_format);
        // The currency has five bytes, padded with zeros: "DM" fills bytes 2 and 3 and leaves 4 to
        // 6 zero.
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(b[2 + i], i < c.currency.size() ? uint8_t(c.currency[i]) : 0);
        EXPECT_EQ(b[7], uint8_t(c.thousands));
        EXPECT_EQ(b[8], 0);
        EXPECT_EQ(b[9], uint8_t(c.decimal));
        EXPECT_EQ(b[10], 0);
        // The far pointer is stored offset first and low byte first, so F000:1234 begins with 34h,
        // 12h.
        EXPECT_EQ(b[0x12] | b[0x13] << 8, 0x1234);
        EXPECT_EQ(b[0x14] | b[0x15] << 8, 0xF000);
    }
}

// Every field is a word here, which leaves room for one currency character: Germany's "DM" is cut
// to 'D'. The bytes after the four fields must be zero.
TEST(CountryBuffer, Dos2LayoutHasTwoByteFields) {
    const auto b = build_country_buffer(*find_country(49), true, 0, 0);
    const uint8_t expected[] = {1, 0, 'D', 0, '.', 0, ',', 0};
    for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(b[i], expected[i]) << i;
    for (std::size_t i = sizeof expected; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
}

// Digits alone are not enough: 999 parses but belongs to no known country, "4 9" is not a number,
// and 99999999999 does not fit in 16 bits and must not wrap round to some valid code.
TEST(CountryNames, AreReadAsCodesShortNamesAndNames) {
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"us", 1},   {"UK", 44},     {"gb", 44},  {"de", 49}, {"Germany", 49}, {"dk", 45},
        {"45", 45},  {"81", 81},     {"xx", {}},  {"999", {}}, {"", {}},       {"4 9", {}},
        {"99999999999", {}},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(country_from_name(text), code) << text;
    EXPECT_NE(country_list().find("dk  Denmark (45)"), std::string::npos);
}

class CountryInfo : public DosTest {};

TEST_F(CountryInfo, FollowsTheSettingAndFailsForAnUnknownCountry) {
    settings.country = 45;
    const auto info = dos().country_info();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value[2], 'D');
    // Byte 4 tells the layouts apart: in the DOS 3 one it is the last letter of "DKK", in the DOS
    // 2 one it would be the thousands separator.
    EXPECT_EQ(info.value[4], 'K');

    settings.country = 999;
    machine::Machine m;
    Dos other(m, console, settings);
    other.start_program(kPsp);
    EXPECT_FALSE(other.country_info().ok());
}

}  // namespace
}  // namespace korvante::dos::testing
