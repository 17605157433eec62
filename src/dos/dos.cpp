// Dos itself, its files and handles and the drives' space, with the INT 21h rows for
// them (0Eh, 19h, 36h, 3Ch-40h, 42h, 5Ah, 5Bh, 6Ch).
#include "dos/dos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/dos_impl.h"
#include "dos/host_entries.h"
#include "dos/host_file.h"
#include "dos/int21_rows.h"
#include "dos/process_block.h"

namespace korvante::dos {

namespace {

// With no drive configured, the current drive letter maps to the host's working directory. If that
// cannot be read, the error_code form gives an empty path instead of throwing, and disk_space
// refuses an empty root.
Settings with_default_drive(Settings s) {
    s.current_drive = char(std::toupper(static_cast<unsigned char>(s.current_drive)));
    if (s.drives.empty()) {
        std::error_code ec;
        s.drives[s.current_drive] = std::filesystem::current_path(ec);
    }
    return s;
}

// DOS 3Dh and 6Ch: the sharing mode in bits 4-6 that lets other sessions have the file.
constexpr uint8_t kDenyNone = 0x40;

// Whether `host` still names the file open on fd (a link there would be another file).
bool still_named(int fd, const std::filesystem::path& host) {
    struct stat open_one {}, named {};
    if (::fstat(fd, &open_one) != 0) return true;  // nothing to tell: as before
    return ::fstatat(AT_FDCWD, host.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

uint16_t host_open_error(const HostFile& file) {
    switch (file.refusal) {
    case HostRefusal::None:
        return 0;
    case HostRefusal::SymbolicLink:  // one that appeared since the name was resolved
        return err::kFileNotFound;
    case HostRefusal::NotRegularFile:
    case HostRefusal::Directory:
    case HostRefusal::HardLink:
        return err::kAccessDenied;
    case HostRefusal::Exists:  // made since the name was resolved
        return err::kFileExists;
    case HostRefusal::System:
        break;
    }
    switch (file.error) {
    case ENOENT:
        return err::kFileNotFound;
    case ENOTDIR:
        return err::kPathNotFound;
    case EMFILE:
    case ENFILE:
        return err::kTooManyOpenFiles;
    default:
        return err::kAccessDenied;
    }
}

HostFile open_resolved(const ResolvedPath& where, const HostOpenMode& mode) {
    return open_below(where.root, where.host.lexically_relative(where.root), mode);
}

}  // namespace

// Two tests, since permission bits and real access can differ: a file without a write bit counts
// as read-only even for the superuser, whom access would let write, and a file with one does when
// this process may not write it.
bool read_only(const std::filesystem::path& host, const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(host.c_str(), W_OK) != 0;
}

bool read_only(const std::filesystem::path& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && read_only(host, st);
}

Dos::Impl::Impl(Dos& d)
    : dos(d), drives(d.settings_.drives, d.settings_.current_drive),
      files(std::min(d.settings_.block_cache_bytes, BlockCache::kLargestBytes)),
      arena(d.machine_.memory),
      country(d.settings_.country) {}

Dos::Dos(machine::Machine& machine, Console& console, Settings settings)
    : machine_(machine), console_(console), settings_(with_default_drive(std::move(settings))),
      rom_(machine.cpu), bios_(std::make_unique<Bios>(machine, console, settings_)),
      impl_(std::make_unique<Impl>(*this)) {
    // A write past the host's file-size limit (RLIMIT_FSIZE) would end the process with
    // SIGXFSZ; ignored, it fails with EFBIG instead, which DOS tells as a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
}

Dos::~Dos() = default;

Result<uint16_t> Dos::Impl::open_device(DeviceKind device) {
    OpenHandle h;
    h.device = device;
    auto r = files.add(std::move(h));
    if (r.ok()) note_handle(r.value, true);
    return r;
}

Result<uint16_t> Dos::Impl::add_file(int fd, AccessMode access, OpenLock how,
                                     const std::filesystem::path& host) {
    OpenHandle h;
    h.fd = HostFd(fd);  // closed with the handle, or here when no handle is left
    h.access = access;
    if (const uint16_t e = files.lock(h, how); e != 0) {
        if (e == err::kSharingViolation) report_in_use(host);
        return {0, e};
    }
    auto r = files.add(std::move(h));
    if (!r.ok()) return r;
    // The lock is on the file the descriptor was opened on. Should another session have
    // put a new file in its place (a create that makes it afresh) between the open and the
    // lock, the lock holds a file that has no name any more, and what is written through
    // it would be lost: the session making the new one has the name.
    if (!still_named(files.find(r.value)->fd.get(), host)) {
        (void)files.close(r.value);  // added just now, so the close holds
        report_in_use(host);
        return {0, err::kSharingViolation};
    }
    note_handle(r.value, true);
    return r;
}

void Dos::Impl::report_in_use(const std::filesystem::path& host) {
    if (reported_in_use.insert(host.string()).second)
        std::fprintf(stderr, "korvante: %s is in use by another session (DOS error 20h, sharing violation)\n",
                     host.c_str());
}

// Keeps the PSP's record of open handles in step with files; code that opens or closes a handle
// has to call this as well.
void Dos::Impl::note_handle(uint16_t handle, bool open) {
    set_psp_handle(dos.machine_.memory, dos.psp_segment_, handle, open);
}

Result<uint16_t> Dos::Impl::open_planned(const ResolvedPath& where, const OpenPlan& plan,
                                         uint16_t& taken) {
    using attr::kReadOnly, attr::kVolumeLabel, attr::kDirectory;
    if (where.device) {
        taken = 1;
        return open_device(*where.device);
    }
    const bool makes = plan.create_missing || plan.replace_existing;
    if (makes && (plan.attributes & (kVolumeLabel | kDirectory))) return {0, err::kAccessDenied};
    HostOpenMode mode;
    static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    mode.access = kAccess[plan.access];
    mode.refuse_hard_links = !dos.settings_.allow_hard_links;
    mode.create_mode = (plan.attributes & kReadOnly) ? 0444 : 0666;
    if (where.exists) {
        if (!plan.open_existing && !plan.replace_existing) return {0, err::kFileExists};
        if ((plan.access != 0 || plan.replace_existing) && read_only(where.host))
            return {0, err::kAccessDenied};
        mode.truncate = plan.replace_existing;
        // A file that replaces one is made again if it went meanwhile, as it always was.
        mode.create = plan.replace_existing;
        taken = plan.replace_existing ? 3 : 1;
    } else {
        if (!plan.create_missing) return {0, err::kFileNotFound};
        mode.create = true;
        // Only a plan that may take the file that is there takes one made meanwhile.
        mode.exclusive = !plan.open_existing && !plan.replace_existing;
        mode.truncate = plan.replace_existing;
        taken = 2;
    }
    // A file is emptied only once this session has it alone: a refused open leaves
    // another session's data as it was.
    const bool empty_it = mode.truncate;
    mode.truncate = false;
    if (makes) before_host_write(HostWrite::Create);
    const HostFile file = open_resolved(where, mode);
    if (file.refusal == HostRefusal::HardLink) notice_hard_link(where);
    if (!file.ok()) return {0, host_open_error(file)};
    // An open for reading, or one in the deny-none mode, has the file together with other
    // such opens; any other wants it alone. (A descriptor for writing only can hold no
    // shared lock.)
    const OpenLock how = !empty_it && plan.access != 1 && (plan.access == 0 || plan.deny_none)
                             ? OpenLock::Shared
                             : OpenLock::Alone;
    const auto handle = add_file(file.fd, AccessMode(plan.access), how, where.host);
    if (!handle.ok() || !empty_it) return handle;
    if (!files.empty_file(*files.find(handle.value))) {
        (void)dos.close_handle(handle.value);  // opened just now, so the close holds
        return {0, err::kAccessDenied};
    }
    return handle;
}

void Dos::Impl::notice_hard_link(const ResolvedPath& where) {
    const std::string notice = where.host.string() +
                               " has more than one hard link: DOS refused to open it (access "
                               "denied); --allow-hard-links lets it open such files";
    std::vector<std::string>& notices = dos.notices_;
    if (std::find(notices.begin(), notices.end(), notice) == notices.end())
        notices.push_back(notice);
}

Result<uint16_t> Dos::create_file(std::string_view dos_path, uint16_t attributes) {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return {0, where.error};
    uint16_t taken = 0;
    return impl_->open_planned(where.value, {2, false, true, true, attributes}, taken);
}

Result<uint16_t> Dos::create_new_file(std::string_view dos_path, uint16_t attributes) {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return {0, where.error};
    uint16_t taken = 0;
    return impl_->open_planned(where.value, {2, false, false, true, attributes}, taken);
}

Result<uint16_t> Dos::create_unique_file(std::string_view dos_directory, uint16_t attributes,
                                         std::string& name) {
    std::string directory(dos_directory);
    if (!directory.empty() && directory.find_last_of("\\/:") != directory.size() - 1)
        directory += '\\';
    // Names of eight hex digits from the clock, counted on while they are taken.
    constexpr uint32_t kTries = 256;
    const uint32_t start = bios_->ticks() * 0x9E3779B1u;
    for (uint32_t n = 0; n < kTries; ++n) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", start + impl_->unique_names++);
        name = directory + digits;
        const auto where = impl_->drives.resolve(name);
        if (!where.ok()) return {0, where.error};
        uint16_t taken = 0;
        const auto r = impl_->open_planned(where.value, {2, false, false, true, attributes}, taken);
        if (r.error != err::kFileExists) return r;
    }
    return {0, err::kAccessDenied};
}

Result<uint16_t> Dos::extended_open(std::string_view dos_path, uint16_t open_mode,
                                    uint16_t attributes, uint16_t action, uint16_t& taken) {
    // Bits 4-6 carry the sharing mode, as for 3Dh (open_file); bit 7 inheritance and bits
    // 13 and 14 the critical-error and commit choices, which a single program has no use
    // for.
    const uint8_t access = open_mode & 0x07;
    if (access > 2) return {0, err::kInvalidAccessCode};
    const uint16_t if_there = action & 0x0F, if_not = (action >> 4) & 0x0F;
    if ((action & 0xFF00) || if_there > 2 || if_not > 1 || action == 0)
        return {0, err::kInvalidFunction};
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return {0, where.error};
    return impl_->open_planned(where.value,
                               {access, if_there == 1, if_there == 2, if_not == 1, attributes,
                                (open_mode & 0x70) == kDenyNone},
                               taken);
}

Result<uint16_t> Dos::create_file_holding(std::string_view dos_path,
                                          std::span<const uint8_t> contents) {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return {0, where.error};
    if (where.value.device) return impl_->open_device(*where.value.device);
    if (where.value.exists && read_only(where.value.host)) return {0, err::kAccessDenied};
    const std::filesystem::path relative = where.value.host.lexically_relative(where.value.root);
    // The old file, opened as a handle of its own, is this session's alone until the new
    // one is in its place: a file another session has is refused (20h), and no session
    // opens the old one meanwhile to write into a file that is going.
    std::optional<uint16_t> old_file;
    if (where.value.exists) {
        // Whatever an open refuses (a link, a directory, a file with other hard links) is
        // refused as create_file refuses it, before anything is written.
        HostOpenMode mode;
        mode.access = O_RDWR;
        const HostFile file = open_resolved(where.value, mode);
        if (!file.ok()) return {0, host_open_error(file)};
        const auto held = impl_->add_file(file.fd, AccessMode::ReadWrite, OpenLock::Alone,
                                          where.value.host);
        if (!held.ok()) return held;
        old_file = held.value;
    }
    const OpenHandle* old_handle = old_file ? impl_->files.find(*old_file) : nullptr;
    const HostFileKey* held = old_handle && old_handle->lock ? &*old_handle->lock : nullptr;
    const HostFile file = replace_file_below(where.value.root, relative, contents, 0666,
                                             settings_.sync_ordered_writes, held);
    Result<uint16_t> made{0, 0};
    if (!file.ok()) {
        const bool system = file.refusal == HostRefusal::System;
        const bool full =
            system && (file.error == ENOSPC || file.error == EFBIG || file.error == EDQUOT);
        // Another session makes or holds the file at this moment.
        const bool in_use = system && file.error == EAGAIN;
        if (in_use) impl_->report_in_use(where.value.host);
        made = {0, full    ? err::kInsufficientDiskSpace
                   : in_use ? err::kSharingViolation
                            : host_open_error(file)};
    } else {
        made = impl_->add_file(file.fd, AccessMode::ReadWrite, OpenLock::Alone, where.value.host);
    }
    if (old_file) (void)close_handle(*old_file);  // opened just now, so the close holds
    return made;
}

uint16_t Dos::sync_directory_of(std::string_view dos_path) {
    if (!settings_.sync_ordered_writes) return 0;
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return where.error;
    if (where.value.device) return 0;
    const HostStatus s =
        sync_directory_below(where.value.root, where.value.host.lexically_relative(where.value.root));
    return s.ok() ? 0 : err::kWriteFault;
}

Result<uint16_t> Dos::open_file(std::string_view dos_path, uint8_t access_mode) {
    // Bits 4-6 carry the sharing mode: deny-none (40h) lets other sessions have the file
    // too; in every other mode an open for writing wants the file alone. Bit 7
    // (inheritance) has no use here.
    const uint8_t access = access_mode & 0x07;
    if (access > 2) return {0, err::kInvalidAccessCode};
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok()) return {0, where.error};
    uint16_t taken = 0;
    return impl_->open_planned(where.value,
                               {access, true, false, false, 0, (access_mode & 0x70) == kDenyNone},
                               taken);
}

bool Dos::lock_handle_byte(uint16_t handle, off_t at, OpenLock how, unsigned wait_ms) {
    OpenHandle* h = impl_->files.find(handle);
    if (!h || h->device) return false;
    return take_byte_lock(h->fd.get(), at, how, wait_ms);
}

void Dos::unlock_handle_byte(uint16_t handle, off_t at) {
    if (OpenHandle* h = impl_->files.find(handle); h && !h->device) drop_byte_lock(h->fd.get(), at);
}

void Dos::share_handle(uint16_t handle) {
    if (OpenHandle* h = impl_->files.find(handle); h && !h->device) impl_->files.share(*h);
}

std::optional<std::filesystem::path> Dos::host_path(std::string_view dos_path) const {
    const auto where = impl_->drives.resolve(dos_path);
    if (!where.ok() || where.value.device) return std::nullopt;
    return where.value.host;
}

uint16_t Dos::close_handle(uint16_t handle) {
    const uint16_t e = impl_->files.close(handle);
    if (e == 0) impl_->note_handle(handle, false);
    return e;
}

Interruptible<Result<uint16_t>> Dos::Impl::read(uint16_t handle, uint16_t segment,
                                                uint16_t offset, uint16_t count, Caller caller) {
    OpenHandle* h = files.find(handle);
    if (!h) return Result<uint16_t>{0, err::kInvalidHandle};
    if (!h->can_read()) return Result<uint16_t>{0, err::kAccessDenied};
    auto& m = dos.machine_.memory;
    if (h->device) {
        // A zero count returns before a line is asked for, so it does not wait on the keyboard.
        // Devices other than the console read as at end of file: 0 bytes and no error.
        if (*h->device != DeviceKind::Console || count == 0) return Result<uint16_t>{0, 0};
        if (console_line.empty() && console_handle_line(caller).interrupted()) return kInterrupted;
        // What does not fit stays in console_line for the next read: a 10-byte line read 4 bytes
        // at a time gives 4, 4 and 2 before a new line is asked for.
        const std::size_t n = std::min<std::size_t>(count, console_line.size());
        m.write_text(segment, offset, std::string_view(console_line).substr(0, n));
        console_line.erase(0, n);
        return Result<uint16_t>{uint16_t(n), 0};
    }
    return files.read_file(*h, m.pieces(segment, offset, count).all());
}

Result<uint16_t> Dos::Impl::write(uint16_t handle, uint16_t segment, uint16_t offset,
                                  uint16_t count) {
    OpenHandle* h = files.find(handle);
    if (!h) return {0, err::kInvalidHandle};
    if (!h->can_write()) return {0, err::kAccessDenied};
    auto& m = dos.machine_.memory;
    if (h->device) {
        switch (*h->device) {
        case DeviceKind::Console:
            for (uint16_t i = 0; i < count; ++i)
                dos.bios_->teletype(m.read8(segment, uint16_t(offset + i)));
            break;
        case DeviceKind::Printer:
            // Without a printer the bytes are dropped and the full count is still reported, so the
            // program sees a successful write.
            if (dos.settings_.printer) {
                const machine::Memory::Pieces pieces = m.pieces(segment, offset, count);
                for (const std::span<uint8_t> piece : pieces.all()) dos.settings_.printer->write(piece);
            }
            break;
        case DeviceKind::Null:
        case DeviceKind::Aux:
        case DeviceKind::Clock:
            break;
        }
        return {count, 0};
    }
    // In DOS a write of no bytes sets the file's length to the current position, cutting or
    // extending it; devices have returned by now.
    if (count == 0) return {0, files.set_size_to_position(*h)};
    return files.write_file(*h, m.pieces(segment, offset, count).all());
}

Result<uint16_t> Dos::read_handle(uint16_t handle, uint16_t segment, uint16_t offset,
                                  uint16_t count) {
    // A native call takes its break inside the call and is never cut short.
    return impl_->read(handle, segment, offset, count, Caller::Native).value();
}

Result<uint16_t> Dos::write_handle(uint16_t handle, uint16_t segment, uint16_t offset,
                                   uint16_t count) {
    return impl_->write(handle, segment, offset, count);
}

Result<uint32_t> Dos::seek_handle(uint16_t handle, uint8_t origin, int32_t distance) {
    OpenHandle* h = impl_->files.find(handle);
    if (!h) return {0, err::kInvalidHandle};
    return impl_->files.seek(*h, origin, distance);
}

Result<uint16_t> Dos::read_bytes(uint16_t handle, std::span<uint8_t> into) {
    OpenHandle* h = impl_->files.find(handle);
    if (!h || h->device) return {0, err::kInvalidHandle};
    const std::span<uint8_t> piece = into.first(std::min<std::size_t>(into.size(), 0xFFFF));
    return impl_->files.read_file(*h, {&piece, 1});
}

Result<uint16_t> Dos::write_bytes(uint16_t handle, std::span<const uint8_t> from) {
    OpenHandle* h = impl_->files.find(handle);
    if (!h || h->device) return {0, err::kInvalidHandle};
    std::vector<uint8_t> copy(from.begin(), from.begin() + std::min<std::ptrdiff_t>(
                                                              std::ptrdiff_t(from.size()), 0xFFFF));
    const std::span<uint8_t> piece(copy);
    return impl_->files.write_file(*h, {&piece, 1});
}

uint16_t Dos::commit_handle(uint16_t handle) {
    OpenHandle* h = impl_->files.find(handle);
    if (!h) return err::kInvalidHandle;
    return impl_->files.commit(*h);
}

Result<DiskSpace> Dos::disk_space(uint8_t drive) {
    const char letter = drive == 0 ? impl_->drives.current_drive() : char('A' + drive - 1);
    const auto root = drive > 26 ? std::nullopt : impl_->drives.root(letter);
    struct statvfs vfs {};
    if (!root || root->empty() || ::statvfs(root->c_str(), &vfs) != 0)
        return {{}, err::kInvalidDrive};
    constexpr uint64_t kSector = 512;
    constexpr uint64_t kMaxClusters = 0xFFFF;
    constexpr uint64_t kMaxSectorsPerCluster = 64;  // 32 KB clusters: DOS's 2 GB limit
    // f_blocks and f_bavail count in f_frsize units; f_bsize stands in when that is 0.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t total = uint64_t(vfs.f_blocks) * unit;
    uint64_t free = uint64_t(vfs.f_bavail) * unit;
    if (settings_.free_space_cap) free = std::min(free, *settings_.free_space_cap);
    free = std::min(free, total);
    // Doubles the cluster until the count fits 16 bits. For 100 MB, 1 and 2 sectors a cluster give
    // 204,800 and 102,400 clusters, and 4 give 51,200, which fits. A disk too large even for 64
    // sectors has its count capped at 65,535, so the program sees just under 2 GB.
    uint64_t per_cluster = 1;
    while (per_cluster < kMaxSectorsPerCluster && total / (kSector * per_cluster) > kMaxClusters)
        per_cluster *= 2;
    const uint64_t cluster = kSector * per_cluster;
    DiskSpace d;
    d.bytes_per_sector = uint16_t(kSector);
    d.sectors_per_cluster = uint16_t(per_cluster);
    d.total_clusters = uint16_t(std::min(total / cluster, kMaxClusters));
    d.available_clusters = uint16_t(std::min<uint64_t>(free / cluster, d.total_clusters));
    return {d, 0};
}

// The native console calls below take a break inside the call (see dos_console.cpp), so
// none of them is ever cut short.
std::optional<uint8_t> Dos::direct_console_input() { return impl_->direct_input(); }

void Dos::direct_console_output(uint8_t character) {
    (void)impl_->output_char(Caller::Native, character, false);
}

uint8_t Dos::read_char_no_echo() { return impl_->read_char(Caller::Native, true).value(); }

void Dos::write_dollar_string(uint16_t segment, uint16_t offset) {
    (void)impl_->write_dollar_string(Caller::Native, segment, offset);
}

uint8_t Dos::flush_and_read(uint8_t function) {
    return impl_->flush_and_read(Caller::Native, function).value();
}

std::span<const Dos::Impl::Int21Row> Dos::Impl::handle_rows() {
    using namespace int21;
    using machine::Cpu;
    static constexpr Int21Row kRows[] = {
    {0x0E, [](Dos::Impl& d, Cpu& cpu) {
         if (cpu.state.dl() < 26) d.drives.select(char('A' + cpu.state.dl()));
         cpu.state.set_al(26);
         return CallEnd(kDone);
     }},
    {0x19, [](Dos::Impl& d, Cpu& cpu) {
         cpu.state.set_al(uint8_t(d.drives.current_drive() - 'A'));
         return CallEnd(kDone);
     }},
    {0x36, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.dos.disk_space(s.dl());
         if (!r.ok()) {
             s.ax() = 0xFFFF;
             return CallEnd(kDone);
         }
         s.ax() = r.value.sectors_per_cluster;
         s.bx() = r.value.available_clusters;
         s.cx() = r.value.bytes_per_sector;
         s.dx() = r.value.total_clusters;
         return CallEnd(kDone);
     }},
    {0x3C, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         return on_name(cpu, [&](const std::string& name) {
             return d.dos.create_file(name, s.cx());
         });
     }},
    {0x3D, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         return on_name(cpu, [&](const std::string& name) {
             return d.dos.open_file(name, s.al());
         });
     }},
    {0x3E, [](Dos::Impl& d, Cpu& cpu) {
         return finish(cpu, d.dos.close_handle(cpu.state.bx()), cpu.state.ax());
     }},
    {0x3F, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.read(s.bx(), s.ds(), s.dx(), s.cx(), Caller::Module);
         if (r.interrupted()) return CallEnd(kInterrupted);
         return finish(cpu, r.value().error, r.value().value);
     }},
    {0x40, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto r = d.write(s.bx(), s.ds(), s.dx(), s.cx());
         return finish(cpu, r.error, r.value);
     }},
    {0x42, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto distance = int32_t(uint32_t(s.cx()) << 16 | s.dx());
         const auto r = d.dos.seek_handle(s.bx(), s.al(), distance);
         const CallEnd end = finish(cpu, r.error, uint16_t(r.value));
         if (r.ok()) s.dx() = uint16_t(r.value >> 16);
         return end;
     }},
    {0x5A, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         const auto directory = read_asciiz(cpu.memory(), s.ds(), s.dx());
         if (!directory) return finish(cpu, err::kPathNotFound, 0);
         std::string name;
         const auto r = d.dos.create_unique_file(*directory, s.cx(), name);
         if (r.ok()) {  // the caller's buffer gets the name the file was made as
             cpu.memory().write_text(s.ds(), s.dx(), name);
             cpu.memory().write8(s.ds(), uint16_t(s.dx() + name.size()), 0);
         }
         return finish(cpu, r.error, r.value);
     }},
    {0x5B, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         return on_name(cpu, [&](const std::string& name) {
             return d.dos.create_new_file(name, s.cx());
         });
     }},
    {0x6C, [](Dos::Impl& d, Cpu& cpu) {
         auto& s = cpu.state;
         if (s.al() != 0x00) return finish(cpu, err::kInvalidFunction, 0);
         const auto name = read_asciiz(cpu.memory(), s.ds(), s.si());
         if (!name) return finish(cpu, err::kPathNotFound, 0);
         uint16_t taken = 0;
         const auto r = d.dos.extended_open(*name, s.bx(), s.cx(), s.dx(), taken);
         if (r.ok()) s.cx() = taken;
         return finish(cpu, r.error, r.value);
     }},
    };
    return kRows;
}

}  // namespace korvante::dos
