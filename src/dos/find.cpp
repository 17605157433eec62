// DOS 1Ah, 2Fh, 4Eh and 4Fh: the disk transfer area and the searches whose state it
// carries.
#include <sys/stat.h>

#include <algorithm>

#include "dos/dos_impl.h"

namespace korvante::dos {

namespace fs = std::filesystem;

namespace {

bool has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// What a search shows of a host entry; none for what DOS has no name for (FIFOs, sockets,
// device nodes).
std::optional<FoundEntry> found_entry(const fs::path& host, const std::string& dos_name) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return std::nullopt;
    FoundEntry e;
    e.name = dos_name;
    e.stamp = stamp_of_host_time(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
        e.attribute = attr::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
        e.attribute = uint8_t(attr::kArchive | (read_only(host, st) ? attr::kReadOnly : 0));
        e.size = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), UINT32_MAX));
    } else {
        return std::nullopt;
    }
    return e;
}

}  // namespace

void Dos::set_disk_transfer_area(machine::FarPtr at) { impl_->disk_transfer_area = at; }

machine::FarPtr Dos::disk_transfer_area() const { return impl_->disk_transfer_area; }

uint16_t Dos::find_first(std::string_view dos_path, uint16_t attributes) {
    FindBlock block(machine_.memory, impl_->disk_transfer_area);
    SearchState state;
    state.attributes = uint8_t(attributes);
    // A device's name is found in every directory, with the current date and time, and
    // nothing after it.
    if (!has_wildcard(dos_path) && device_of(dos_path)) {
        const auto where = impl_->drives.resolve(dos_path);
        if (!where.ok()) return where.error;
        FoundEntry e;
        e.attribute = attr::kDevice;
        e.stamp = impl_->stamp_now();
        e.name = device_name(dos_path);
        state.drive = uint8_t(where.value.drive - 'A' + 1);
        block.set_search(state);
        block.set_found(e);
        return 0;
    }
    const auto where = impl_->drives.resolve_search(dos_path);
    if (!where.ok()) return where.error;
    const ResolvedDirectory& dir = where.value.directory;
    if (where.value.name.empty()) return err::kPathNotFound;
    const std::optional<NameTemplate> pattern = search_template(where.value.name);
    if (!pattern) return err::kFileNotFound;
    state.drive = uint8_t(dir.drive - 'A' + 1);
    state.pattern = *pattern;
    std::tie(state.directory, state.tag) = impl_->searches.open(dir.host, dir.root);
    return impl_->search_on(state);
}

uint16_t Dos::find_next() {
    return impl_->search_on(FindBlock(machine_.memory, impl_->disk_transfer_area).search());
}

uint16_t Dos::Impl::search_on(SearchState state) {
    FindBlock block(dos.machine_.memory, disk_transfer_area);
    SearchDirectories::Directory* dir = searches.find(state.directory, state.tag);
    // Our drives have no volume label.
    if (!dir || volume_label_search(state.attributes)) return err::kNoMoreFiles;
    const std::map<std::string, std::string> names = searches.list(*dir);
    for (std::size_t n = state.next_entry; n < dir->names.size(); ++n) {
        const std::string& dos_name = dir->names[n];
        if (!template_matches(state.pattern, template_form(dos_name))) continue;
        std::optional<fs::path> host;
        if (dos_name == ".") {
            host = dir->host;
        } else if (dos_name == "..") {
            host = dir->host.parent_path();
        } else if (auto it = names.find(dos_name); it != names.end()) {
            host = follow_inside(dir->host / it->second, dir->root);
        }
        if (!host) continue;  // gone, or a link that leads out of the drive
        const std::optional<FoundEntry> found = found_entry(*host, dos_name);
        if (!found || !attributes_match(found->attribute, state.attributes)) continue;
        state.next_entry = uint16_t(n + 1);
        block.set_search(state);
        block.set_found(*found);
        return 0;
    }
    state.next_entry = uint16_t(dir->names.size());
    block.set_search(state);
    return err::kNoMoreFiles;
}

}  // namespace korvante::dos
