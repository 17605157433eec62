// DOS 1Ah, 2Fh, 4Eh and 4Fh: the disk transfer area and the searches whose state it
// carries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "dos/dos_impl.h"
#include "dos/host_file.h"
#include "dos/int21_rows.h"

namespace korvante::dos {

namespace fs = std::filesystem;

namespace {

bool has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// What a search shows of the entry `name` of the directory dir_fd ("." for the directory
// itself), judged without following it; none for a link and for what DOS has no name for
// (FIFOs, sockets, device nodes).
std::optional<FoundEntry> found_at(int dir_fd, const char* name, const std::string& dos_name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    FoundEntry e;
    e.name = dos_name;
    e.stamp = stamp_of_host_time(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
        e.attribute = attr::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
        const bool read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                               ::faccessat(dir_fd, name, W_OK, 0) != 0;
        e.attribute = uint8_t(attr::kArchive | (read_only ? attr::kReadOnly : 0));
        e.size = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), UINT32_MAX));
    } else {
        return std::nullopt;
    }
    return e;
}

// The same for a host path inside the drive, reached from the root by the safe walk.
std::optional<FoundEntry> found_below(const fs::path& root, const fs::path& host,
                                      const std::string& dos_name) {
    if (host == root) {
        const HostDirectory dir = open_directory_below(root, {});
        return dir.ok() ? found_at(dir.fd.get(), ".", dos_name) : std::nullopt;
    }
    const fs::path relative = host.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    const HostDirectory dir = open_directory_below(root, relative.parent_path());
    if (!dir.ok()) return std::nullopt;
    return found_at(dir.fd.get(), relative.filename().c_str(), dos_name);
}

// What a search shows of the entry host_name of a search's directory: the entry itself, or
// for a symbolic link the end of its chain when that lies inside the drive.
std::optional<FoundEntry> found_entry(const SearchDirectories::Directory& dir,
                                      const std::string& host_name, const std::string& dos_name) {
    const int fd = dir.fd.get();
    struct stat st {};
    if (::fstatat(fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return found_at(fd, host_name.c_str(), dos_name);
    char target[4096];
    const ssize_t n = ::readlinkat(fd, host_name.c_str(), target, sizeof target);
    if (n <= 0 || std::size_t(n) == sizeof target) return std::nullopt;
    const fs::path to(std::string(target, std::size_t(n)));
    std::error_code ec;
    const fs::path start = fs::weakly_canonical(to.is_absolute() ? to : dir.host / to, ec);
    if (ec) return std::nullopt;
    const std::optional<fs::path> end = follow_inside(start, dir.root);
    if (!end) return std::nullopt;
    return found_below(dir.root, *end, dos_name);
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
    const auto place = impl_->searches.open(dir.host, dir.root);
    if (!place) return err::kPathNotFound;
    std::tie(state.directory, state.tag) = *place;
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
        std::optional<FoundEntry> found;
        if (dos_name == ".") {
            found = found_at(dir->fd.get(), ".", dos_name);
        } else if (dos_name == "..") {
            found = found_below(dir->root, dir->host.parent_path(), dos_name);
        } else if (auto it = names.find(dos_name); it != names.end()) {
            found = found_entry(*dir, it->second, dos_name);
        }
        // none: gone, or a link that leads out of the drive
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

std::span<const Dos::Impl::Int21Row> Dos::Impl::search_rows() {
    using namespace int21;
    using machine::Cpu;
    static constexpr Int21Row kRows[] = {
    {0x1A, [](Dos::Impl& d, Cpu& cpu) {
         d.dos.set_disk_transfer_area({cpu.state.ds(), cpu.state.dx()});
         return CallEnd(kDone);
     }},
    {0x2F, [](Dos::Impl& d, Cpu& cpu) {
         const machine::FarPtr dta = d.dos.disk_transfer_area();
         cpu.state.es() = dta.segment;
         cpu.state.bx() = dta.offset;
         return CallEnd(kDone);
     }},
    {0x4E, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) {
             return d.dos.find_first(name, cpu.state.cx());
         });
     }},
    {0x4F, [](Dos::Impl& d, Cpu& cpu) { return finish(cpu, d.dos.find_next(), 0); }},
    };
    return kRows;
}

}  // namespace korvante::dos
