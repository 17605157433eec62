#include "dos/drive_map.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace korvante::dos {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDosPath = 128;

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper(c); });
    return out;
}

// The characters DOS accepts in a name besides letters and digits. Bytes of 80h and
// above are refused too: they have no agreed host spelling.
bool legal_name_char(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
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

// The host entry in dir whose upper-case name is wanted. Several host names may differ
// only in case; the upper-case one wins, else the first in name order, so that the choice
// does not depend on the order the directory lists them in.
std::optional<fs::path> find_entry(const fs::path& dir, const std::string& wanted) {
    std::error_code ec;
    std::optional<std::string> best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (upper(name) != wanted) continue;
        if (name == wanted) return dir / name;
        if (!best || name < *best) best = name;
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

// Follows a symbolic link and keeps it only when it stays inside the root. The links are
// followed one at a time, so that one whose target is missing is judged by where it
// points as well.
std::optional<fs::path> settle(const fs::path& entry, const fs::path& root) {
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

}  // namespace

std::optional<DeviceKind> device_of(std::string_view dos_path) {
    const std::size_t slash = dos_path.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? dos_path : dos_path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    static constexpr struct {
        std::string_view name;
        DeviceKind kind;
    } kDevices[] = {
        {"CON", DeviceKind::Console},  {"NUL", DeviceKind::Null},     {"AUX", DeviceKind::Aux},
        {"COM1", DeviceKind::Aux},     {"COM2", DeviceKind::Aux},     {"COM3", DeviceKind::Aux},
        {"COM4", DeviceKind::Aux},     {"PRN", DeviceKind::Printer},  {"LPT1", DeviceKind::Printer},
        {"LPT2", DeviceKind::Printer}, {"LPT3", DeviceKind::Printer}, {"CLOCK$", DeviceKind::Clock},
    };
    const std::string base = upper(name);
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
        roots_[upper(letter)] = ec ? fs::path() : root;
    }
}

std::optional<fs::path> DriveMap::root(char letter) const {
    auto it = roots_.find(upper(letter));
    if (it == roots_.end()) return std::nullopt;
    return it->second;
}

Result<ResolvedPath> DriveMap::resolve(std::string_view dos_path) const {
    if (dos_path.empty() || dos_path.size() > kMaxDosPath) return {{}, err::kPathNotFound};
    char letter = current_;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(dos_path[0]))) return {{}, err::kPathNotFound};
        letter = upper(dos_path[0]);
        dos_path.remove_prefix(2);
    }
    const std::optional<fs::path> root = this->root(letter);
    if (!root || root->empty()) return {{}, err::kPathNotFound};

    if (auto device = device_of(dos_path)) {
        ResolvedPath r;
        r.device = device;
        r.exists = true;
        return {r, 0};
    }

    std::vector<std::string_view> parts = split_components(dos_path);
    // A leading separator names the drive's root, which is also its current directory.
    if (parts.size() > 1 && parts.front().empty()) parts.erase(parts.begin());

    fs::path dir = *root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (dir != *root) dir = dir.parent_path();
            continue;
        }
        const std::optional<std::string> name = canonical_dos_name(part);
        if (!name) return {{}, err::kPathNotFound};
        std::optional<fs::path> entry = find_entry(dir, *name);
        if (entry) entry = settle(*entry, *root);
        std::error_code ec;
        if (!entry || !fs::is_directory(*entry, ec)) return {{}, err::kPathNotFound};
        dir = *entry;
    }

    const std::string_view last = parts.back();
    if (last.empty()) return {{}, err::kPathNotFound};
    const std::optional<std::string> name = canonical_dos_name(last);
    if (!name) return {{}, err::kFileNotFound};
    ResolvedPath r;
    r.root = *root;
    r.host = dir / *name;
    if (std::optional<fs::path> entry = find_entry(dir, *name)) {
        std::optional<fs::path> settled = settle(*entry, *root);
        if (!settled) return {{}, err::kFileNotFound};
        r.host = *settled;
        std::error_code ec;
        r.exists = fs::exists(fs::symlink_status(r.host, ec));
    }
    return {r, 0};
}

}  // namespace korvante::dos
