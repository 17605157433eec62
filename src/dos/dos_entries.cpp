// DOS functions on names and directories: 39h, 3Ah, 3Bh, 47h, 41h, 56h, 43h, 57h. Each
// resolves its names inside the drive (DriveMap) and changes the host through the
// no-follow calls of host_entries.h.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "dos/dos_impl.h"
#include "dos/host_entries.h"
#include "dos/int21_rows.h"

namespace korvante::dos {

namespace fs = std::filesystem;

namespace {

// What a host change came to in DOS's words; `missing` is the error for a name that is
// not there (02h for files, 03h for directories).
uint16_t entry_error(const HostStatus& status, uint16_t missing) {
    switch (status.refusal) {
    case HostRefusal::None:
        return 0;
    case HostRefusal::SymbolicLink:
    case HostRefusal::NotRegularFile:
    case HostRefusal::Directory:
    case HostRefusal::HardLink:
    case HostRefusal::Exists:
        return err::kAccessDenied;
    case HostRefusal::System:
        break;
    }
    switch (status.error) {
    case ENOENT:
        return missing;
    case ENOTDIR:
        return err::kPathNotFound;
    case EXDEV:
        return err::kNotSameDevice;
    default:  // EEXIST, ENOTEMPTY, EACCES, EPERM, EROFS, EBUSY, ...
        return err::kAccessDenied;
    }
}

// The directory functions speak of paths only: a bad last name is a path not found.
uint16_t as_path_error(uint16_t error) {
    return error == err::kFileNotFound ? err::kPathNotFound : error;
}

// The host calls take the root and a path relative to it. This works on the text alone and follows
// no link: root /c and host /c/GAMES/A.TXT give GAMES/A.TXT.
fs::path below_root(const ResolvedPath& where, const fs::path& host) {
    return host.lexically_relative(where.root);
}

// stat follows symbolic links, so the status is that of the link's target; a link that leads
// nowhere gives nullopt, as any other failure does.
std::optional<struct stat> host_status(const fs::path& host) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool names_directory(const fs::path& host) {
    const auto st = host_status(host);
    return st && S_ISDIR(st->st_mode);
}

// The entry is a symbolic link the name was resolved through.
bool through_link(const ResolvedPath& where) { return where.entry != where.host; }

}  // namespace

uint16_t Dos::make_directory(std::string_view dos_path) {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return as_path_error(where.error);
    const ResolvedPath& w = where.value;
    if (w.device || w.entry_found) return err::kAccessDenied;
    // A name that appears on the host after the check above comes back as EEXIST, which gives the
    // same 05h.
    return entry_error(make_directory_below(w.root, below_root(w, w.entry)), err::kPathNotFound);
}

uint16_t Dos::remove_directory(std::string_view dos_path) {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return as_path_error(where.error);
    const ResolvedPath& w = where.value;
    if (w.device) return err::kAccessDenied;
    if (!w.exists || !names_directory(w.host)) return err::kPathNotFound;
    // A link to a directory passes the test above, since stat follows it, so it has to be refused
    // here.
    if (through_link(w)) return err::kAccessDenied;
    // For drive C this resolves "C:.", the drive's current directory. Comparing host paths catches
    // it however the caller spelled the name. If it cannot be resolved, the removal goes ahead.
    const auto current = impl_->drives.resolve_directory(std::string(1, w.drive) + ":.");
    if (current.ok() && current.value.host == w.host) return err::kRemoveCurrentDirectory;
    return entry_error(remove_directory_below(w.root, below_root(w, w.entry)), err::kPathNotFound);
}

uint16_t Dos::change_directory(std::string_view dos_path) {
    return impl_->drives.change_directory(dos_path);
}

Result<std::string> Dos::current_directory(uint8_t drive) {
    // 0 is the current drive, 1 is A and 26 is Z; 3 gives 'A' + 3 - 1 = 'C'. The bound keeps the
    // letter within A to Z.
    if (drive > 26) return {{}, err::kInvalidDrive};
    const char letter = drive == 0 ? impl_->drives.current_drive() : char('A' + drive - 1);
    auto path = impl_->drives.current_directory(letter);
    if (!path) return {{}, err::kInvalidDrive};
    return {std::move(*path), 0};
}

uint16_t Dos::delete_file(std::string_view dos_path) {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return where.error;
    const ResolvedPath& w = where.value;
    if (w.device) return err::kAccessDenied;
    if (!w.exists) return err::kFileNotFound;
    // The status is that of the target, so a link to a directory or to a read-only file is refused
    // as well. Without a status the host call decides.
    const auto st = host_status(w.host);
    if (st && (S_ISDIR(st->st_mode) || read_only(w.host, *st))) return err::kAccessDenied;
    // A link goes itself; what it leads to stays.
    return entry_error(remove_file_below(w.root, below_root(w, w.entry)), err::kFileNotFound);
}

uint16_t Dos::rename_file(std::string_view from, std::string_view to) {
    const auto source = impl_->drives.resolve(from);
    if (!source.ok()) return source.error;
    const auto target = impl_->drives.resolve(to);
    if (!target.ok()) return target.error;
    const ResolvedPath& s = source.value;
    const ResolvedPath& t = target.value;
    // With both names on one drive, a single root serves for both relative paths in the rename
    // below.
    if (s.drive != t.drive) return err::kNotSameDevice;
    if (s.device || t.device) return err::kAccessDenied;
    if (!s.exists) return err::kFileNotFound;
    if (t.entry_found) return err::kAccessDenied;  // DOS never replaces a name
    // Directories are renamed where they are, never moved.
    if (names_directory(s.host) && s.entry.parent_path() != t.entry.parent_path())
        return err::kAccessDenied;
    // EXDEV can still come back when directories of one drive lie on different host file systems;
    // the caller then gets 11h.
    return entry_error(rename_below(s.root, below_root(s, s.entry), below_root(t, t.entry)),
                       err::kFileNotFound);
}

Result<uint8_t> Dos::file_attributes(std::string_view dos_path) {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return {0, where.error};
    const ResolvedPath& w = where.value;
    if (w.device) return {attr::kDevice, 0};
    const auto st = host_status(w.host);
    if (!w.exists || !st) return {0, err::kFileNotFound};
    if (S_ISDIR(st->st_mode)) return {attr::kDirectory, 0};
    if (!S_ISREG(st->st_mode)) return {0, err::kAccessDenied};
    // Every regular file reports the archive bit. Hidden and system are never reported, even after
    // set_file_attributes has accepted them.
    return {uint8_t(attr::kArchive | (read_only(w.host, *st) ? attr::kReadOnly : 0)), 0};
}

uint16_t Dos::set_file_attributes(std::string_view dos_path, uint16_t attributes) {
    constexpr uint16_t kSettable = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
    // A bit outside the four, such as the directory bit, fails the call before the name is even
    // resolved.
    if (attributes & ~kSettable) return err::kAccessDenied;
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return where.error;
    const ResolvedPath& w = where.value;
    if (w.device) return err::kAccessDenied;
    if (!w.exists) return err::kFileNotFound;
    if (through_link(w)) return err::kAccessDenied;
    if (names_directory(w.host)) return 0;  // none of a directory's attributes has a host form
    // Read-only is the one bit that reaches the host; the others are accepted and dropped.
    // Attributes without it make the file writable again.
    const bool writable = (attributes & attr::kReadOnly) == 0;
    return entry_error(set_writable_below(w.root, below_root(w, w.host), writable),
                       err::kFileNotFound);
}

FileStamp Dos::Impl::stamp_now() {
    const DosDate d = dos.date();
    const TimeOfDay t = dos.time_of_day();
    return pack_stamp(d.year, d.month, d.day, t.hour, t.minute, t.second);
}

Result<FileStamp> Dos::file_stamp(uint16_t handle) {
    OpenHandle* h = impl_->files.find(handle);
    if (!h) return {{}, err::kInvalidHandle};
    if (h->device) return {impl_->stamp_now(), 0};
    struct stat st {};
    if (::fstat(h->fd.get(), &st) != 0) return {{}, err::kAccessDenied};
    return {stamp_of_host_time(st.st_mtime), 0};
}

uint16_t Dos::set_file_stamp(uint16_t handle, FileStamp stamp) {
    OpenHandle* h = impl_->files.find(handle);
    if (!h) return err::kInvalidHandle;
    if (h->device) return 0;
    const std::optional<std::time_t> when = host_time_of(stamp);
    if (!when) return err::kInvalidData;
    const timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
    return ::futimens(h->fd.get(), times) == 0 ? 0 : err::kAccessDenied;
}

std::span<const Dos::Impl::Int21Row> Dos::Impl::entry_rows() {
    using namespace int21;
    using machine::Cpu;
    static constexpr Int21Row kRows[] = {
    {0x39, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.make_directory(name); });
     }},
    {0x3A, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.remove_directory(name); });
     }},
    {0x3B, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.change_directory(name); });
     }},
    {0x41, [](Dos::Impl& d, Cpu& cpu) {
         return on_name(cpu, [&](const std::string& name) { return d.dos.delete_file(name); });
     }},
    {0x43, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         if (s.al() == 0x01)
             return on_name(cpu, [&](const std::string& name) {
                 return d.dos.set_file_attributes(name, s.cx());
             });
         if (s.al() != 0x00) return finish(cpu, err::kInvalidFunction, 0);
         const auto name = read_asciiz(cpu.memory(), s.ds(), s.dx());
         if (!name) return finish(cpu, err::kPathNotFound, 0);
         const auto r = d.dos.file_attributes(*name);
         if (r.ok()) s.cx() = r.value;
         return finish(cpu, r.error, r.value);
     }},
    {0x47, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.dos.current_directory(s.dl());
         if (r.ok()) {
             cpu.memory().write_text(s.ds(), s.si(), r.value);
             cpu.memory().write8(s.ds(), uint16_t(s.si() + r.value.size()), 0);
         }
         return finish(cpu, r.error, 0x0100);
     }},
    {0x56, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto to = read_asciiz(cpu.memory(), s.es(), s.di());
         return on_name(cpu, [&](const std::string& from) {
             return to ? d.dos.rename_file(from, *to) : err::kPathNotFound;
         });
     }},
    {0x57, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         if (s.al() == 0x01)
             return finish(cpu, d.dos.set_file_stamp(s.bx(), {s.cx(), s.dx()}), s.ax());
         if (s.al() != 0x00) return finish(cpu, err::kInvalidFunction, 0);
         const auto r = d.dos.file_stamp(s.bx());
         if (r.ok()) {
             s.cx() = r.value.time;
             s.dx() = r.value.date;
         }
         return finish(cpu, r.error, s.ax());
     }},
    };
    return kRows;
}

}  // namespace korvante::dos
