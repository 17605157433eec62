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
    const TimeOfDay t = dos().time_of_day();
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 30);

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
    bios.clock().sleep(1s);
    EXPECT_NEAR(double(bios.ticks()), 2'184'018.0, 1.0);
    EXPECT_FALSE(bios.midnight_passed());
    // Just before midnight the count rolls over once and says so once.
    bios.set_ticks(Clock::kTicksPerDay - 2);
    bios.clock().sleep(1s);
    EXPECT_LT(bios.ticks(), 20u);
    EXPECT_TRUE(bios.midnight_passed());
    EXPECT_FALSE(bios.midnight_passed());

    EXPECT_TRUE(dos().set_time_of_day({23, 59, 59, 0}));
    const TimeOfDay t = dos().time_of_day();
    EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 235959);
    for (TimeOfDay bad : {TimeOfDay{24, 0, 0, 0}, TimeOfDay{0, 60, 0, 0}, TimeOfDay{0, 0, 60, 0},
                          TimeOfDay{0, 0, 0, 100}})
        EXPECT_FALSE(dos().set_time_of_day(bad));
}

TEST_F(ClockTest, RealClockFollowsTheHostFromWhereItWasSet) {
    Bios& bios = dos().bios();
    bios.set_ticks(1000);
    bios.clock().sleep(120ms);
    const uint32_t later = bios.ticks();
    EXPECT_GE(later, 1002u);
    EXPECT_LE(later, 1010u);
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
        const auto b = build_country_buffer(*country, false, 0xF000, 0x1234);
        EXPECT_EQ(b[0] | b[1] << 8, c.date_format);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(b[2 + i], i < c.currency.size() ? uint8_t(c.currency[i]) : 0);
        EXPECT_EQ(b[7], uint8_t(c.thousands));
        EXPECT_EQ(b[8], 0);
        EXPECT_EQ(b[9], uint8_t(c.decimal));
        EXPECT_EQ(b[10], 0);
        EXPECT_EQ(b[0x12] | b[0x13] << 8, 0x1234);
        EXPECT_EQ(b[0x14] | b[0x15] << 8, 0xF000);
    }
}

TEST(CountryBuffer, Dos2LayoutHasTwoByteFields) {
    const auto b = build_country_buffer(*find_country(49), true, 0, 0);
    const uint8_t expected[] = {1, 0, 'D', 0, '.', 0, ',', 0};
    for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(b[i], expected[i]) << i;
    for (std::size_t i = sizeof expected; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
}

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
    EXPECT_EQ(info.value[4], 'K');

    settings.country = 999;
    machine::Machine m;
    Dos other(m, console, settings);
    other.start_program(kPsp);
    EXPECT_FALSE(other.country_info().ok());
}

}  // namespace
}  // namespace korvante::dos::testing
