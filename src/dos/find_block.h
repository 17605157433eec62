#pragma once
// The find block that DOS 4Eh and 4Fh fill in at the disk transfer area. Its first 21
// bytes are DOS's own and carry the search from one call to the next, laid out as DOS 3.3
// lays them out; our directory "cluster" is the number of the directory's place among the
// searched directories, and a tag says whether that place still holds it.

#include <cstdint>
#include <string>

#include "dos/directory_search.h"
#include "dos/file_stamp.h"
#include "machine/memory.h"
#include "machine/rom_stubs.h"

namespace korvante::dos {

namespace find_block {
inline constexpr uint16_t kDrive = 0x00;         // byte: 1 = A:
inline constexpr uint16_t kTemplate = 0x01;      // 11 bytes
inline constexpr uint16_t kAttributes = 0x0C;    // byte: what the search asked for
inline constexpr uint16_t kNextEntry = 0x0D;     // word: the entry to look at next
inline constexpr uint16_t kDirectory = 0x0F;     // word: the directory's place
inline constexpr uint16_t kDirectoryTag = 0x11;  // dword
inline constexpr uint16_t kFoundAttribute = 0x15;
inline constexpr uint16_t kFoundTime = 0x16;     // word, packed as FileStamp
inline constexpr uint16_t kFoundDate = 0x18;     // word
inline constexpr uint16_t kFoundSize = 0x1A;     // dword
inline constexpr uint16_t kFoundName = 0x1E;     // "NAME.EXT" and a zero, 13 bytes
inline constexpr uint16_t kFoundNameSize = 13;
inline constexpr uint16_t kNoDirectory = 0xFFFF;  // a search that has nothing more to find
}  // namespace find_block

struct SearchState {
    uint8_t drive = 0;
    NameTemplate pattern{};
    uint8_t attributes = 0;
    uint16_t next_entry = 0;
    uint16_t directory = find_block::kNoDirectory;
    uint32_t tag = 0;
};

struct FoundEntry {
    uint8_t attribute = 0;
    FileStamp stamp;
    uint32_t size = 0;
    std::string name;  // at most 12 characters
};

// The block in emulated memory; its bytes wrap inside the segment as the 8086's do.
class FindBlock {
public:
    FindBlock(machine::Memory& memory, machine::FarPtr at) : m_(memory), at_(at) {}

    SearchState search() const {
        SearchState s;
        s.drive = m_.read8(at_.segment, off(find_block::kDrive));
        for (std::size_t i = 0; i < s.pattern.size(); ++i)
            s.pattern[i] = char(m_.read8(at_.segment, off(find_block::kTemplate + i)));
        s.attributes = m_.read8(at_.segment, off(find_block::kAttributes));
        s.next_entry = m_.read16(at_.segment, off(find_block::kNextEntry));
        s.directory = m_.read16(at_.segment, off(find_block::kDirectory));
        s.tag = uint32_t(m_.read16(at_.segment, off(find_block::kDirectoryTag))) |
                uint32_t(m_.read16(at_.segment, off(find_block::kDirectoryTag + 2))) << 16;
        return s;
    }

    void set_search(const SearchState& s) {
        m_.write8(at_.segment, off(find_block::kDrive), s.drive);
        for (std::size_t i = 0; i < s.pattern.size(); ++i)
            m_.write8(at_.segment, off(find_block::kTemplate + i), uint8_t(s.pattern[i]));
        m_.write8(at_.segment, off(find_block::kAttributes), s.attributes);
        m_.write16(at_.segment, off(find_block::kNextEntry), s.next_entry);
        m_.write16(at_.segment, off(find_block::kDirectory), s.directory);
        m_.write16(at_.segment, off(find_block::kDirectoryTag), uint16_t(s.tag));
        m_.write16(at_.segment, off(find_block::kDirectoryTag + 2), uint16_t(s.tag >> 16));
    }

    void set_found(const FoundEntry& e) {
        m_.write8(at_.segment, off(find_block::kFoundAttribute), e.attribute);
        m_.write16(at_.segment, off(find_block::kFoundTime), e.stamp.time);
        m_.write16(at_.segment, off(find_block::kFoundDate), e.stamp.date);
        m_.write16(at_.segment, off(find_block::kFoundSize), uint16_t(e.size));
        m_.write16(at_.segment, off(find_block::kFoundSize + 2), uint16_t(e.size >> 16));
        for (std::size_t i = 0; i < find_block::kFoundNameSize; ++i)
            m_.write8(at_.segment, off(find_block::kFoundName + i),
                      i < e.name.size() ? uint8_t(e.name[i]) : 0);
    }

private:
    uint16_t off(std::size_t field) const { return uint16_t(at_.offset + field); }
    machine::Memory& m_;
    machine::FarPtr at_;
};

}  // namespace korvante::dos
