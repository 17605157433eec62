#include "dos/directory_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "dos/dos.h"
#include "dos/drive_map.h"

namespace korvante::dos {

namespace {

// Fills one part of a template (8 or 3 characters) from text; false when text does not fit.
bool fill_part(std::string_view text, char* out, std::size_t size) {
    std::fill(out, out + size, ' ');
    std::size_t at = 0;
    for (const char c : text) {
        if (c == '*') {  // DOS takes nothing after the star in this part
            std::fill(out + at, out + size, '?');
            return true;
        }
        // Tested before the store, so a ninth character in the name part is refused, not cut; a
        // star after eight characters is still taken.
        if (at == size) return false;
        if (c == '?') {
            out[at++] = '?';
            continue;
        }
        if (!legal_name_char(c)) return false;
        out[at++] = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return true;
}

}  // namespace

std::optional<NameTemplate> search_template(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    NameTemplate t;
    // An empty base or a second dot is refused, while a missing extension becomes three blanks, so
    // "CUST" and "CUST." give the same template.
    if (base.empty() || ext.find('.') != std::string_view::npos || !fill_part(base, t.data(), 8) ||
        !fill_part(ext, t.data() + 8, 3))
        return std::nullopt;
    return t;
}

NameTemplate template_form(std::string_view dos_name) {
    NameTemplate t;
    t.fill(' ');
    const bool dots = dos_name == "." || dos_name == "..";
    const std::size_t dot = dots ? std::string_view::npos : dos_name.find('.');
    const std::string_view base = dos_name.substr(0, std::min<std::size_t>(dot, 8));
    std::copy(base.begin(), base.end(), t.begin());
    if (dot != std::string_view::npos) {
        const std::string_view ext = dos_name.substr(dot + 1, 3);
        std::copy(ext.begin(), ext.end(), t.begin() + 8);
    }
    return t;
}

bool template_matches(const NameTemplate& pattern, const NameTemplate& name) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

bool volume_label_search(uint8_t search_attributes) {
    return (search_attributes & ~(attr::kReadOnly | attr::kArchive)) == attr::kVolumeLabel;
}

bool attributes_match(uint8_t entry, uint8_t search_attributes) {
    if (volume_label_search(search_attributes)) return (entry & attr::kVolumeLabel) != 0;
    constexpr uint8_t kSelective = attr::kHidden | attr::kSystem | attr::kDirectory | attr::kVolumeLabel;
    // An entry is dropped when it carries a selective bit that the search lacks: for search 10h,
    // entry 20h leaves 0 and is found, entry 12h leaves 02h and is not.
    return (entry & kSelective & ~search_attributes) == 0;
}

std::optional<std::pair<uint16_t, uint32_t>> SearchDirectories::open(
    const std::filesystem::path& host, const std::filesystem::path& root) {
    HostDirectory opened =
        open_directory_below(root, host == root ? std::filesystem::path() : host.lexically_relative(root));
    struct stat st {};
    if (!opened.ok() || ::fstat(opened.fd.get(), &st) != 0) return std::nullopt;
    ++uses_;
    std::optional<std::size_t> place;
    for (std::size_t i = 0; i < directories_.size(); ++i) {
        Directory& d = directories_[i];
        if (d.host != host || d.root != root) continue;
        if (d.device == st.st_dev && d.inode == st.st_ino) {
            d.last_use = uses_;
            return std::pair{uint16_t(i), d.tag};
        }
        place = i;  // another directory stands at this path now: its place starts again
        break;
    }
    std::size_t slot = directories_.size();
    if (place) {
        slot = *place;
    } else if (slot == kKept) {
        slot = std::size_t(std::min_element(directories_.begin(), directories_.end(),
                                            [](const Directory& a, const Directory& b) {
                                                return a.last_use < b.last_use;
                                            }) -
                           directories_.begin());
    } else {
        directories_.emplace_back();
    }
    Directory& d = directories_[slot];
    d = Directory{host, root, std::move(opened.fd), st.st_dev, st.st_ino, next_tag_++, {}, {}, uses_};
    if (host != root) {
        for (const char* dots : {".", ".."}) {
            d.numbers[dots] = uint16_t(d.names.size());
            d.names.push_back(dots);
        }
    }
    return std::pair{uint16_t(slot), d.tag};
}

// The pointer must not be kept across a call to open, which may move the vector by adding a slot
// or put another directory in this one.
SearchDirectories::Directory* SearchDirectories::find(uint16_t number, uint32_t tag) {
    if (number >= directories_.size() || directories_[number].tag != tag) return nullptr;
    directories_[number].last_use = ++uses_;
    return &directories_[number];
}

std::map<std::string, std::string> SearchDirectories::list(Directory& directory) {
    std::map<std::string, std::string> names = dos_names_in(directory.fd.get());
    for (const auto& entry : names) {
        if (directory.names.size() >= std::numeric_limits<uint16_t>::max()) break;
        if (directory.numbers.emplace(entry.first, uint16_t(directory.names.size())).second)
            directory.names.push_back(entry.first);
    }
    return names;
}

}  // namespace korvante::dos
