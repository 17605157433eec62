#pragma once
// What DOS 4Eh and 4Fh search with: the 11-character name template, the attribute rule,
// and the directories searches run in, with lasting entry numbers.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_file.h"

namespace korvante::dos {

// A name as DOS matches it: eight characters of name and three of extension, padded with
// blanks ("CUST.DAT" is "CUST    DAT"); '?' in a template stands for any character, the
// padding included.
using NameTemplate = std::array<char, 11>;

// The template of a search name: '*' fills the rest of its part with '?' ("*.DAT",
// "A*.*", "????.TXT"). None for a name DOS cannot take.
std::optional<NameTemplate> search_template(std::string_view name);
// A DOS name, or "." or "..", in the same form.
NameTemplate template_form(std::string_view dos_name);
bool template_matches(const NameTemplate& pattern, const NameTemplate& name);

// Whether an entry with the given attributes is found by a search for search_attributes:
// every entry whose hidden, system and directory bits the search names too; a search for
// the volume label alone finds only volume labels. The search's read-only and archive
// bits count for nothing.
bool attributes_match(uint8_t entry, uint8_t search_attributes);
bool volume_label_search(uint8_t search_attributes);

// The directories searches run in. Each DOS name listed in one keeps its number while
// the directory stays here, as DOS's directory entries keep theirs: a search that carries
// on from entry n neither skips nor repeats entries when the files found are deleted or
// new ones are made as it goes (new names are numbered after the others). In a
// subdirectory entries 0 and 1 are "." and "..".
//
// Each directory is held open from the search's start, opened below the drive's root by
// the safe walk, and listed through that descriptor: a search lists the directory it
// opened, never one its path leads to later (a directory swapped for a link meanwhile).
class SearchDirectories {
public:
    static constexpr std::size_t kKept = 32;  // the least recently searched goes first

    struct Directory {
        std::filesystem::path host;
        std::filesystem::path root;
        HostFd fd;  // the directory itself
        dev_t device = 0;
        ino_t inode = 0;
        uint32_t tag = 0;
        std::vector<std::string> names;  // by number
        std::map<std::string, uint16_t> numbers;
        uint64_t last_use = 0;
    };

    // The number and tag of the directory's place, taken anew when it has none or when
    // its path leads to another directory now. `host` lies below `root` with no link on
    // the way; none when it cannot be opened there.
    std::optional<std::pair<uint16_t, uint32_t>> open(const std::filesystem::path& host,
                                                      const std::filesystem::path& root);
    // The directory a search carries on in, or none when its place has been given up.
    Directory* find(uint16_t number, uint32_t tag);
    // Lists the directory again (through its descriptor): the DOS names it holds now,
    // with their host names; new names get their numbers.
    std::map<std::string, std::string> list(Directory& directory);

private:
    std::vector<Directory> directories_;
    uint32_t next_tag_ = 1;
    uint64_t uses_ = 0;
};

}  // namespace korvante::dos
