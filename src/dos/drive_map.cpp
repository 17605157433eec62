#include "dos/drive_map.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace korvante::dos {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDosPath = 128;
// DOS keeps a current directory of at most 63 characters after "C:\".
constexpr std::size_t kMaxCurrentDirectory = 63;

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper(c); });
    return out;
}

std::vector<std::string_view> split_components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = path.find_first_of("\\/", start);
        parts.push_back(path.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

bool inside(const fs::path& candidate, const fs::path& root) {
    auto [r, c] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return r == root.end();
}

// Of host names that differ only in case, the upper-case one stands for the DOS name,
// else the first in name order, so that the choice does not depend on the order the
// directory lists them in.
bool stands_before(const std::string& candidate, const std::string& chosen,
                   const std::string& dos_name) {
    if (chosen == dos_name) return false;
    return candidate == dos_name || candidate < chosen;
}

// The host entry in dir whose upper-case name is wanted.
std::optional<fs::path> find_entry(const fs::path& dir, const std::string& wanted) {
    std::error_code ec;
    std::optional<std::string> best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (upper(name) != wanted) continue;
        if (!best || stands_before(name, *best, wanted)) best = name;
    }
    if (!best) return std::nullopt;
    return dir / *best;
}

// Links to links are followed this far, as the host follows them.
constexpr int kMaxLinkHops = 40;

bool is_link(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// How far a walk through a drive's directories has come: the host directories from the
// root down, and the DOS names that led there.
struct Place {
    std::vector<fs::path> hosts;
    std::vector<std::string> names;
    const fs::path& host() const { return hosts.back(); }
};

// One name further: "." stays, ".." goes back the way the walk came (never above the
// root), any other name must be a directory inside the drive.
bool step(Place& place, std::string_view part, const fs::path& root) {
    if (part == ".") return true;
    if (part == "..") {
        if (!place.names.empty()) {
            place.names.pop_back();
            place.hosts.pop_back();
        }
        return true;
    }
    const std::optional<std::string> name = canonical_dos_name(part);
    if (!name) return false;
    std::optional<fs::path> entry = find_entry(place.host(), *name);
    if (entry) entry = follow_inside(*entry, root);
    std::error_code ec;
    if (!entry || !fs::is_directory(*entry, ec)) return false;
    place.hosts.push_back(*entry);
    place.names.push_back(*name);
    return true;
}

// The parts of a DOS path after its drive, split at its separators. A leading separator
// (an empty first part before others) starts at the root.
struct Parts {
    bool from_root = false;
    std::vector<std::string_view> directories;
    std::string_view last;
};

Parts parts_of(std::string_view path) {
    std::vector<std::string_view> parts = split_components(path);
    Parts p;
    if (parts.size() > 1 && parts.front().empty()) {
        p.from_root = true;
        parts.erase(parts.begin());
    }
    p.last = parts.back();
    parts.pop_back();
    p.directories = std::move(parts);
    return p;
}

// Walks from the root, or from the current directory (walked again by its names, so that
// a directory gone since fails the walk), through the directories of parts.
std::optional<Place> walk(const fs::path& root, const std::vector<std::string>& current,
                          const Parts& parts) {
    Place place;
    place.hosts.push_back(root);
    if (!parts.from_root)
        for (const std::string& name : current)
            if (!step(place, name, root)) return std::nullopt;
    for (std::string_view part : parts.directories)
        if (!step(place, part, root)) return std::nullopt;
    return place;
}

}  // namespace

std::optional<fs::path> follow_inside(const fs::path& entry, const fs::path& root) {
    // The links are followed one at a time, so that one whose target is missing is judged
    // by where it points as well.
    fs::path at = entry;
    for (int hop = 0; hop < kMaxLinkHops && is_link(at); ++hop) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) return std::nullopt;
        // The directories on the way are settled; a missing end stays as named.
        at = fs::weakly_canonical(target.is_absolute() ? target : at.parent_path() / target, ec);
        if (ec) return std::nullopt;
    }
    if (is_link(at) || !inside(at, root)) return std::nullopt;
    return at;
}

std::map<std::string, std::string> dos_names_in(int dir_fd) {
    std::map<std::string, std::string> names;
    const int own = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return names;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    ::rewinddir(dir);  // the duplicate shares its position with dir_fd
    while (const dirent* entry = ::readdir(dir)) {
        const std::string host = entry->d_name;
        if (host == "." || host == "..") continue;
        const std::optional<std::string> dos = canonical_dos_name(host);
        if (!dos || *dos != upper(host) || device_of(*dos)) continue;
        auto [at, added] = names.emplace(*dos, host);
        if (!added && stands_before(host, at->second, *dos)) at->second = host;
    }
    ::closedir(dir);
    return names;
}

bool legal_name_char(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

std::string device_name(std::string_view dos_path) {
    const std::size_t slash = dos_path.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? dos_path : dos_path.substr(slash + 1);
    return upper(name.substr(0, name.find('.')));
}

std::optional<DeviceKind> device_of(std::string_view dos_path) {
    static constexpr struct {
        std::string_view name;
        DeviceKind kind;
    } kDevices[] = {
        {"CON", DeviceKind::Console},  {"NUL", DeviceKind::Null},     {"AUX", DeviceKind::Aux},
        {"COM1", DeviceKind::Aux},     {"COM2", DeviceKind::Aux},     {"COM3", DeviceKind::Aux},
        {"COM4", DeviceKind::Aux},     {"PRN", DeviceKind::Printer},  {"LPT1", DeviceKind::Printer},
        {"LPT2", DeviceKind::Printer}, {"LPT3", DeviceKind::Printer}, {"CLOCK$", DeviceKind::Clock},
    };
    const std::string base = device_name(dos_path);
    for (const auto& device : kDevices)
        if (base == device.name) return device.kind;
    return std::nullopt;
}

std::optional<std::string> canonical_dos_name(std::string_view component) {
    const std::size_t dot = component.find('.');
    const std::string_view name = component.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
    if (name.empty() || name.size() > 8 || ext.size() > 3) return std::nullopt;
    if (!std::all_of(name.begin(), name.end(), legal_name_char)) return std::nullopt;
    if (!std::all_of(ext.begin(), ext.end(), legal_name_char)) return std::nullopt;
    std::string out = upper(name);
    if (!ext.empty()) {
        out += '.';
        out += upper(ext);
    }
    return out;
}

DriveMap::DriveMap(const std::map<char, fs::path>& drives, char current_drive)
    : current_(upper(current_drive)) {
    for (const auto& [letter, dir] : drives) {
        std::error_code ec;
        fs::path root = fs::weakly_canonical(fs::absolute(dir, ec), ec);
        drives_[upper(letter)].root = ec ? fs::path() : root;
    }
}

std::optional<fs::path> DriveMap::root(char letter) const {
    auto it = drives_.find(upper(letter));
    if (it == drives_.end()) return std::nullopt;
    return it->second.root;
}

const DriveMap::Drive* DriveMap::drive_of(std::string_view& dos_path, char& letter) const {
    if (dos_path.empty() || dos_path.size() > kMaxDosPath) return nullptr;
    letter = current_;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(dos_path[0]))) return nullptr;
        letter = upper(dos_path[0]);
        dos_path.remove_prefix(2);
    }
    auto it = drives_.find(letter);
    if (it == drives_.end() || it->second.root.empty()) return nullptr;
    return &it->second;
}

Result<ResolvedPath> DriveMap::resolve(std::string_view dos_path) const {
    char letter = 0;
    const Drive* drive = drive_of(dos_path, letter);
    if (!drive) return {{}, err::kPathNotFound};

    if (auto device = device_of(dos_path)) {
        ResolvedPath r;
        r.device = device;
        r.drive = letter;
        r.exists = true;
        return {r, 0};
    }

    const Parts parts = parts_of(dos_path);
    const std::optional<Place> place = walk(drive->root, drive->current, parts);
    if (!place || parts.last.empty()) return {{}, err::kPathNotFound};
    const std::optional<std::string> name = canonical_dos_name(parts.last);
    if (!name) return {{}, err::kFileNotFound};
    ResolvedPath r;
    r.root = drive->root;
    r.drive = letter;
    r.entry = r.host = place->host() / *name;
    if (std::optional<fs::path> entry = find_entry(place->host(), *name)) {
        std::optional<fs::path> settled = follow_inside(*entry, drive->root);
        if (!settled) return {{}, err::kFileNotFound};
        r.entry = *entry;
        r.entry_found = true;
        r.host = *settled;
        std::error_code ec;
        r.exists = fs::exists(fs::symlink_status(r.host, ec));
    }
    return {r, 0};
}

Result<ResolvedSearch> DriveMap::resolve_search(std::string_view dos_path) const {
    char letter = 0;
    const Drive* drive = drive_of(dos_path, letter);
    if (!drive) return {{}, err::kPathNotFound};
    const Parts parts = parts_of(dos_path);
    std::optional<Place> place = walk(drive->root, drive->current, parts);
    if (!place) return {{}, err::kPathNotFound};
    ResolvedSearch r;
    r.directory = {letter, place->host(), drive->root, std::move(place->names)};
    r.name = std::string(parts.last);
    return {r, 0};
}

Result<ResolvedDirectory> DriveMap::resolve_directory(std::string_view dos_path) const {
    char letter = 0;
    const Drive* drive = drive_of(dos_path, letter);
    if (!drive) return {{}, err::kPathNotFound};
    Parts parts = parts_of(dos_path);
    // "C:" and "SUB\\" name a directory as well as "SUB" does.
    if (!parts.last.empty()) parts.directories.push_back(parts.last);
    std::optional<Place> place = walk(drive->root, drive->current, parts);
    if (!place) return {{}, err::kPathNotFound};
    return {{letter, place->host(), drive->root, std::move(place->names)}, 0};
}

uint16_t DriveMap::change_directory(std::string_view dos_path) {
    auto r = resolve_directory(dos_path);
    if (!r.ok()) return r.error;
    std::size_t length = 0;
    for (const std::string& name : r.value.names) length += name.size() + 1;
    if (length > kMaxCurrentDirectory + 1) return err::kPathNotFound;
    drives_[r.value.drive].current = std::move(r.value.names);
    return 0;
}

std::optional<std::string> DriveMap::current_directory(char letter) const {
    auto it = drives_.find(upper(letter));
    if (it == drives_.end() || it->second.root.empty()) return std::nullopt;
    std::string path;
    for (const std::string& name : it->second.current) {
        if (!path.empty()) path += '\\';
        path += name;
    }
    return path;
}

}  // namespace korvante::dos
