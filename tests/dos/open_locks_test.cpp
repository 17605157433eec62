// The open locks between sessions: a second DOS on the same drive is a second session (its
// own open file descriptions), as a second korvante process is.

#include <array>

#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

class OpenLocks : public DosTest {
protected:
    OpenLocks() { write_file(drive_c / "CUST.DAT", "records"); }
};

// access modes: 0 read, 2 read-write, 42h read-write deny-none; 3Ch: create
TEST_F(OpenLocks, AFileOpenForWritingIsRefusedToAnotherSession) {
    const struct {
        int first, second;  // the DOS 3Dh access byte, or -1 for a create (3Ch)
        uint16_t error;     // of the second session's open
    } cases[] = {
        {0x00, 0x00, 0},                         // readers together
        {0x00, 0x02, err::kSharingViolation},    // no writer beside a reader
        {0x02, 0x00, err::kSharingViolation},    // no reader beside a writer
        {0x02, 0x02, err::kSharingViolation},
        {0x12, 0x02, err::kSharingViolation},    // deny-all and the others alike
        {0x42, 0x42, 0},                         // the shared-file service's opens
        {0x42, 0x02, err::kSharingViolation},    // a writer of its own is kept out
        {0x02, 0x42, err::kSharingViolation},
        {0x00, -1, err::kSharingViolation},      // a create beside a reader
        {-1, 0x00, err::kSharingViolation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        auto open = [](Dos& d, int how) {
            return how < 0 ? d.create_file("CUST.DAT", 0) : d.open_file("CUST.DAT", uint8_t(how));
        };
        const auto held = open(dos(), c.first);
        ASSERT_EQ(held.error, 0);
        const auto second = open(other(), c.second);
        EXPECT_EQ(second.error, c.error);
        if (second.ok()) {
            EXPECT_EQ(other().close_handle(second.value), 0);
        }
        ASSERT_EQ(dos().close_handle(held.value), 0);
        // Once closed, the other session has the file at once.
        const auto after = other().open_file("CUST.DAT", 2);
        EXPECT_EQ(after.error, 0);
        if (after.ok()) {
            EXPECT_EQ(other().close_handle(after.value), 0);
        }
    }
}

TEST_F(OpenLocks, ARefusedCreateLeavesTheOtherSessionsFileAsItWas) {
    const auto held = dos().open_file("CUST.DAT", 2);
    ASSERT_TRUE(held.ok());
    const std::array<uint8_t, 4> block = {'n', 'e', 'w', 0x1A};
    EXPECT_EQ(other().create_file("CUST.DAT", 0).error, err::kSharingViolation);
    // The create that writes a new file and renames it into the old one's place too.
    EXPECT_EQ(other().create_file_holding("CUST.DAT", block).error, err::kSharingViolation);
    EXPECT_EQ(read_file(drive_c / "CUST.DAT"), "records");
    // Once the file is free, the new one takes its place and is the creator's alone.
    ASSERT_EQ(dos().close_handle(held.value), 0);
    const auto made = other().create_file_holding("CUST.DAT", block);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(read_file(drive_c / "CUST.DAT"), std::string("new\x1A", 4));
    EXPECT_EQ(dos().open_file("CUST.DAT", 0).error, err::kSharingViolation);
}

TEST_F(OpenLocks, OneSessionsOpensOfAFileShareItsLockUntilTheLastIsClosed) {
    const auto a = dos().open_file("CUST.DAT", 0);
    const auto b = dos().open_file("CUST.DAT", 2);  // more than the first asked for
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(other().open_file("CUST.DAT", 0).error, err::kSharingViolation);
    EXPECT_EQ(dos().close_handle(b.value), 0);
    EXPECT_EQ(other().open_file("CUST.DAT", 0).error, err::kSharingViolation);  // a is open
    EXPECT_EQ(dos().close_handle(a.value), 0);
    EXPECT_TRUE(other().open_file("CUST.DAT", 2).ok());
}

}  // namespace
}  // namespace korvante::dos::testing
