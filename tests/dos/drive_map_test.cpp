#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "dos/drive_map.h"
#include "dos/dos_fixture.h"
#include "dos/host_file.h"

namespace korvante::dos::testing {
namespace {

namespace fs = std::filesystem;

// The host names are in mixed case so that a lookup that ignores case can be told from one that
// does not. Two links lead to the second temporary directory and two stay inside the drive, which
// separates refusing links that escape from refusing links altogether.
class DriveMapTest : public ::testing::Test {
protected:
    DriveMapTest() {
        const fs::path root = drive.path();
        write_file(root / "data.txt", "lower");
        fs::create_directory(root / "Sub");
        write_file(root / "Sub" / "Inner.Dat", "inner");
        write_file(outside.path() / "secret", "secret");
        fs::create_symlink(outside.path() / "secret", root / "out");
        fs::create_symlink(outside.path(), root / "outdir");
        fs::create_symlink(root / "Sub" / "Inner.Dat", root / "in");
        // A relative link starts from the directory that holds it, so Sub/up is the drive's root
        // and SUB\UP\DATA.TXT ends at data.txt.
        fs::create_symlink("..", root / "Sub" / "up");
    }
    TempDir drive;
    TempDir outside;
};

TEST_F(DriveMapTest, ResolvesInsideTheDriveAndRefusesEverythingElse) {
    const DriveMap map({{'C', drive.path()}}, 'C');
    // Resolved paths are compared with this one as text, so links in the path of the temporary
    // directory itself have to be resolved here too.
    const fs::path root = fs::canonical(drive.path());
    // With an error other than 0 the last two fields carry no meaning, as the loop leaves such a
    // row before it reads them.
    struct Case {
        const char* dos_path;
        uint16_t error;
        const char* host;  // relative to the root; null when the name is a device
        bool exists;
    };
    const Case cases[] = {
        {"DATA.TXT", 0, "data.txt", true},  // found whatever the case on the host
        {"c:\\Data.Txt", 0, "data.txt", true},
        {"\\SUB\\INNER.DAT", 0, "Sub/Inner.Dat", true},
        {"sub/inner.dat", 0, "Sub/Inner.Dat", true},
        {"..\\..\\DATA.TXT", 0, "data.txt", true},  // ".." stops at the root
        {"SUB\\..\\..\\SUB\\INNER.DAT", 0, "Sub/Inner.Dat", true},
        {"IN", 0, "Sub/Inner.Dat", true},          // a link that stays inside
        {"SUB\\UP\\DATA.TXT", 0, "data.txt", true},
        {"NEWFILE.DAT", 0, "NEWFILE.DAT", false},  // to be created in upper case
        {"SUB\\new", 0, "Sub/NEW", false},
        {"OUT", err::kFileNotFound, "", false},       // link to a file outside
        {"OUTDIR\\SECRET", err::kPathNotFound, "", false},
        {"\\etc\\passwd", err::kPathNotFound, "", false},
        {"/etc/passwd", err::kPathNotFound, "", false},
        {"Q:\\DATA.TXT", err::kPathNotFound, "", false},  // unmapped drive
        {"NOSUCH\\DATA.TXT", err::kPathNotFound, "", false},
        {"DATA.TXT\\X", err::kPathNotFound, "", false},   // a file is no directory
        {"SUB\\", err::kPathNotFound, "", false},
        {"", err::kPathNotFound, "", false},
        {"TOOLONGNAME.TXT", err::kFileNotFound, "", false},
        {"NAME.LONG", err::kFileNotFound, "", false},
        {"A*.TXT", err::kFileNotFound, "", false},
        {"A B", err::kFileNotFound, "", false},
        {"..", err::kFileNotFound, "", false},
        {"BAD|DIR\\X", err::kPathNotFound, "", false},
        {"C:D:X", err::kFileNotFound, "", false},
        {"NUL", 0, nullptr, true},
        {"prn", 0, nullptr, true},
        {"LPT1.TXT", 0, nullptr, true},
        {"C:\\SUB\\CON", 0, nullptr, true},
        {"aux", 0, nullptr, true},
        {"CLOCK$", 0, nullptr, true},
        {"C:\\SUB\\COM2.TXT", 0, nullptr, true},
        {"COM5", 0, "COM5", false},  // no such device: a file name
        {"LPT4.TXT", 0, "LPT4.TXT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_path);
        const auto r = map.resolve(c.dos_path);
        EXPECT_EQ(r.error, c.error);
        if (!r.ok()) continue;
        EXPECT_EQ(r.value.exists, c.exists);
        if (c.host == nullptr) {
            EXPECT_TRUE(r.value.device.has_value());
        } else {
            EXPECT_FALSE(r.value.device.has_value());
            // The host path is that of the file reached and not of the link: IN has to give
            // Sub/Inner.Dat.
            EXPECT_EQ(r.value.host, root / c.host);
        }
    }
}

// device_of judges the text alone, without a drive map or a look at the host. Drive, directory,
// extension and case make no difference, so C:\X\lpt1.DAT is the same printer as PRN, and D: need
// not be mapped.
TEST(DeviceNames, MapToTheirDevices) {
    EXPECT_EQ(device_of("PRN"), DeviceKind::Printer);
    EXPECT_EQ(device_of("C:\\X\\lpt1.DAT"), DeviceKind::Printer);
    EXPECT_EQ(device_of("CON"), DeviceKind::Console);
    EXPECT_EQ(device_of("NUL.TXT"), DeviceKind::Null);
    EXPECT_EQ(device_of("AUX"), DeviceKind::Aux);
    EXPECT_EQ(device_of("com1"), DeviceKind::Aux);
    EXPECT_EQ(device_of("COM4.LOG"), DeviceKind::Aux);
    EXPECT_EQ(device_of("LPT2"), DeviceKind::Printer);
    EXPECT_EQ(device_of("D:lpt3.txt"), DeviceKind::Printer);
    EXPECT_EQ(device_of("CLOCK$"), DeviceKind::Clock);
    // The whole name before the extension has to match, not just its beginning: CONFIG.SYS and
    // NULL are ordinary names. COM needs a digit from 1 to 4, LPT one from 1 to 3, and CLOCK its
    // dollar sign.
    EXPECT_EQ(device_of("CONFIG.SYS"), std::nullopt);
    EXPECT_EQ(device_of("NULL"), std::nullopt);
    EXPECT_EQ(device_of("COM5"), std::nullopt);
    EXPECT_EQ(device_of("COM"), std::nullopt);
    EXPECT_EQ(device_of("LPT4"), std::nullopt);
    EXPECT_EQ(device_of("CLOCK"), std::nullopt);
}

// Adds nothing to DosTest and only gives the test a suite name of its own.
class FileNames : public DosTest {};

TEST_F(FileNames, NewFilesAreUpperCaseAndExistingOnesKeepTheirHostName) {
    write_file(drive_c.path() / "report.txt", "old");
    auto created = dos().create_file("c:\\newfile.dat", 0);
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(fs::exists(drive_c.path() / "NEWFILE.DAT"));

    // Creating an existing name truncates that file rather than adding a second one.
    auto again = dos().create_file("REPORT.TXT", 0);
    ASSERT_TRUE(again.ok());
    // An empty report.txt shows that the existing file was found under its lower-case name and
    // truncated.
    EXPECT_EQ(read_file(drive_c.path() / "report.txt"), "");
    int entries = 0;
    // Counts whatever is not NEWFILE.DAT. A separate REPORT.TXT beside report.txt would bring the
    // count to 2.
    for (const auto& e : fs::directory_iterator(drive_c.path())) entries += e.path().filename() != "NEWFILE.DAT";
    EXPECT_EQ(entries, 1);
}

// Runs an open that must come back at once. Should it wait in a FIFO's open after all,
// the FIFO's other end is opened after a few seconds, so that the test fails instead of
// hanging.
template <class Open>
auto without_waiting(const fs::path& fifo, Open open) {
    // Written by the calling thread and polled by the rescue thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread rescue([&] {
        // At most 500 sleeps of 10 ms, about five seconds. An open that returns ends the loop at
        // its next check, so a passing row costs little.
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        ADD_FAILURE() << "the open of " << fifo << " waited";
        // An open for reading waits for a writer and an open for writing waits for a reader, so
        // both ends are tried. O_NONBLOCK keeps this thread from getting stuck in the same way.
        for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
            const int fd = ::open(fifo.c_str(), flags);
            if (fd >= 0) ::close(fd);
        }
    });
    auto result = open();
    // Has to be set before the join, or the rescue thread would run its full time and report a
    // failure for an open that did return.
    done = true;
    rescue.join();
    return result;
}

// Host entries planted in the application directory, and what DOS and the printer file
// make of them: no name leads out of the drive, only regular files are opened, no open
// waits, and the reserved device names are devices even where a file of that name lies.
class Sandbox : public DosTest {
protected:
    // inner.dat is what the LinkIn entry leads to. The printer is put into the settings here,
    // before anything builds the machine.
    Sandbox() {
        write_file(drive_c.path() / "inner.dat", "inner");
        settings.printer = printer;
    }
    TempDir outside;
    // Shared with the settings, so the test can read what was printed while the machine holds the
    // printer as well.
    std::shared_ptr<CollectingPrinter> printer = std::make_shared<CollectingPrinter>();
};

TEST_F(Sandbox, PlantedEntriesNeitherLeadOutNorWait) {
    enum class Plant { Nothing, Regular, LinkOut, DanglingLinkOut, LinkIn, Fifo, HardLinkOut };
    // Create is 3Ch, CreateNew 5Bh, OpenOrCreate 6Ch with "open a file that is there, else
    // make it" and ReplaceOrCreate 6Ch with "empty it, else make it".
    enum class Open { Read, ReadWrite, Create, CreateNew, OpenOrCreate, ReplaceOrCreate, PrinterFile };
    constexpr uint16_t kRefused = 0xFFFF;  // the printer file has no DOS error number
    struct Case {
        const char* name;
        Plant plant;
        Open open;
        uint16_t error;
        const char* host_text;  // after writing "x" through the opened name; null: no file
        const char* printed = "";
    };
    const Case cases[] = {
        {"PRN.TXT", Plant::Regular, Open::PrinterFile, 0, "oldx"},
        {"PRN.TXT", Plant::LinkOut, Open::PrinterFile, kRefused, nullptr},
        {"PRN.TXT", Plant::DanglingLinkOut, Open::PrinterFile, kRefused, nullptr},
        {"PRN.TXT", Plant::Fifo, Open::PrinterFile, kRefused, nullptr},
        {"ADSTART.OLY", Plant::Fifo, Open::Read, err::kAccessDenied, nullptr},
        {"CUST.DAT", Plant::Fifo, Open::ReadWrite, err::kAccessDenied, nullptr},
        {"CUST.DAT", Plant::Fifo, Open::Create, err::kAccessDenied, nullptr},
        {"SECRET", Plant::LinkOut, Open::Read, err::kFileNotFound, nullptr},
        {"SECRET", Plant::LinkOut, Open::Create, err::kFileNotFound, nullptr},
        {"NEW.DAT", Plant::DanglingLinkOut, Open::Create, err::kFileNotFound, nullptr},
        {"IN.DAT", Plant::LinkIn, Open::ReadWrite, 0, "xnner"},  // a link that stays inside
        {"COM1", Plant::Regular, Open::Create, 0, "old"},
        {"com3.dat", Plant::Nothing, Open::Create, 0, nullptr},
        {"LPT2", Plant::Nothing, Open::ReadWrite, 0, nullptr, "x"},
        {"LPT3.TXT", Plant::Regular, Open::Create, 0, "old", "x"},
        {"CLOCK$", Plant::Nothing, Open::Create, 0, nullptr},
        {"CUST.DAT", Plant::Fifo, Open::CreateNew, err::kFileExists, nullptr},
        {"CUST.DAT", Plant::Fifo, Open::OpenOrCreate, err::kAccessDenied, nullptr},
        {"CUST.DAT", Plant::Fifo, Open::ReplaceOrCreate, err::kAccessDenied, nullptr},
        {"SECRET", Plant::LinkOut, Open::CreateNew, err::kFileNotFound, nullptr},
        {"SECRET", Plant::LinkOut, Open::OpenOrCreate, err::kFileNotFound, nullptr},
        {"SECRET", Plant::LinkOut, Open::ReplaceOrCreate, err::kFileNotFound, nullptr},
        {"NEW.DAT", Plant::DanglingLinkOut, Open::CreateNew, err::kFileNotFound, nullptr},
        {"NEW.DAT", Plant::DanglingLinkOut, Open::OpenOrCreate, err::kFileNotFound, nullptr},
        {"IN.DAT", Plant::LinkIn, Open::OpenOrCreate, 0, "xnner"},
        {"IN.DAT", Plant::LinkIn, Open::CreateNew, err::kFileExists, nullptr},
        {"HARD.DAT", Plant::HardLinkOut, Open::Read, err::kAccessDenied, nullptr},
        {"HARD.DAT", Plant::HardLinkOut, Open::ReadWrite, err::kAccessDenied, nullptr},
        {"HARD.DAT", Plant::HardLinkOut, Open::Create, err::kAccessDenied, nullptr},
        {"HARD.DAT", Plant::HardLinkOut, Open::CreateNew, err::kFileExists, nullptr},
        {"HARD.DAT", Plant::HardLinkOut, Open::OpenOrCreate, err::kAccessDenied, nullptr},
        {"HARD.DAT", Plant::HardLinkOut, Open::ReplaceOrCreate, err::kAccessDenied, nullptr},
        {"COM1", Plant::Regular, Open::CreateNew, 0, "old"},
        {"LPT2", Plant::Nothing, Open::OpenOrCreate, 0, nullptr, "x"},
    };
    memory().write_text(0x5000, 0, "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path planted = drive_c.path() / c.name;
        write_file(outside.path() / "target", "outside");
        switch (c.plant) {
        case Plant::Nothing: break;
        case Plant::Regular: write_file(planted, "old"); break;
        case Plant::LinkOut: fs::create_symlink(outside.path() / "target", planted); break;
        case Plant::DanglingLinkOut: fs::create_symlink(outside.path() / "missing", planted); break;
        case Plant::LinkIn: fs::create_symlink("inner.dat", planted); break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0); break;
        case Plant::HardLinkOut: fs::create_hard_link(outside.path() / "target", planted); break;
        }
        printer->text.clear();
        if (c.open == Open::PrinterFile) {
            const HostFile file = without_waiting(planted, [&] { return open_printer_file(planted, false); });
            EXPECT_EQ(file.ok() ? 0 : kRefused, c.error) << file.reason();
            if (file.ok() && c.error == 0) {
                EXPECT_EQ(::write(file.fd, "x", 1), 1);
            }
            if (file.ok()) ::close(file.fd);
        } else {
            const auto handle = without_waiting(planted, [&] {
                uint16_t taken = 0;
                switch (c.open) {
                case Open::Create: return dos().create_file(c.name, 0);
                case Open::CreateNew: return dos().create_new_file(c.name, 0);
                case Open::OpenOrCreate: return dos().extended_open(c.name, 2, 0, 0x11, taken);
                case Open::ReplaceOrCreate: return dos().extended_open(c.name, 2, 0, 0x12, taken);
                default: return dos().open_file(c.name, c.open == Open::Read ? 0 : 2);
                }
            });
            EXPECT_EQ(handle.error, c.error);
            if (handle.ok() && c.error == 0) {
                EXPECT_EQ(dos().write_handle(handle.value, 0x5000, 0, 1).value, 1);
                EXPECT_EQ(dos().close_handle(handle.value), 0);
            }
        }
        if (c.error == 0 && c.host_text) {
            EXPECT_EQ(read_file(planted), c.host_text);
        }
        if (c.error == 0 && !c.host_text) {
            std::string upper_name = c.name;
            for (char& ch : upper_name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            for (const fs::path& p : {planted, drive_c.path() / upper_name})
                EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
        }
        EXPECT_EQ(printer->text, c.printed);
        EXPECT_EQ(read_file(outside.path() / "target"), "outside");
        EXPECT_FALSE(fs::exists(outside.path() / "missing"));
        std::error_code ec;
        fs::remove(planted, ec);
        fs::remove(outside.path() / "missing", ec);
    }
}

// A hard link is a name inside the drive for a file that may lie outside it: DOS refuses
// it unless the run allows hard links, and says so once, naming the file.
TEST_F(Sandbox, AFileWithTwoHardLinksOpensOnlyWhenAllowed) {
    write_file(outside.path() / "target", "outside");
    fs::create_hard_link(outside.path() / "target", drive_c.path() / "HARD.DAT");
    EXPECT_EQ(dos().open_file("HARD.DAT", 0).error, err::kAccessDenied);
    EXPECT_EQ(dos().open_file("hard.dat", 2).error, err::kAccessDenied);
    ASSERT_EQ(dos().notices().size(), 1u);
    EXPECT_NE(dos().notices()[0].find((drive_c.path() / "HARD.DAT").string()), std::string::npos);
    EXPECT_NE(dos().notices()[0].find("--allow-hard-links"), std::string::npos);
    EXPECT_TRUE(dos().open_file("INNER.DAT", 0).ok());  // a file of one link opens as ever

    Settings allowing = settings;
    allowing.allow_hard_links = true;
    machine::Machine machine;
    Dos dos_allowing(machine, console, allowing);
    dos_allowing.start_program(kPsp);
    const auto handle = dos_allowing.open_file("HARD.DAT", 0);
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(dos_allowing.read_handle(handle.value, 0x5000, 0, 7).value, 7);
    EXPECT_EQ(machine.memory.read8(0x5000, 0), 'o');
    EXPECT_TRUE(dos_allowing.notices().empty());
    EXPECT_EQ(read_file(outside.path() / "target"), "outside");
}

// The functions that change entries, given names that lead out of the drive: links out,
// "..", host paths and device names. The drive lies in a directory that holds, beside it,
// what such a name would reach; none of it may change, and no planted entry may go.
class EntrySandbox : public DosTest {
protected:
    // Replaces the directory that the base class chose for drive C. The new one does not exist
    // until plant() makes it, so plant() has to run before the first dos().
    EntrySandbox() { settings.drives['C'] = app; }

    // Rebuilds everything a row could have changed, inside the drive and beside it. remove_all
    // deletes links without following them. The ASSERT at the end needs a function returning void,
    // and its failure leaves only plant(), not the test that called it.
    void plant() {
        std::error_code ec;
        fs::remove_all(app, ec);
        fs::remove_all(parent.path() / "OUTDIR", ec);
        fs::create_directories(app / "EMPTY");
        fs::create_directory(parent.path() / "OUTDIR");
        write_file(parent.path() / "OUTDIR" / "F", "f");
        write_file(parent.path() / "TARGET", "outside");
        // Fixes the mode whatever the umask is, since each row compares it afterwards.
        fs::permissions(parent.path() / "TARGET", fs::perms(0644));
        write_file(app / "INNER.DAT", "inner");
        write_file(app / "COM1", "planted");
        fs::create_symlink(parent.path() / "TARGET", app / "SECRET");
        // The same name exists inside the drive as a link and beside it as a directory, so
        // ..\OUTDIR, stopped at the root, meets the link.
        fs::create_symlink("../OUTDIR", app / "OUTDIR");
        fs::create_symlink(parent.path() / "MISSING", app / "NEW.DAT");
        fs::create_symlink("EMPTY", app / "LINKDIR");
        ASSERT_EQ(::mkfifo((app / "PIPE").c_str(), 0644), 0);
    }

    std::set<std::string> names_in(const fs::path& dir) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }

    TempDir parent;
    // Initialised from parent and therefore declared after it.
    const fs::path app = parent.path() / "app";
};

TEST_F(EntrySandbox, ChangesStayInsideTheDrive) {
    enum class Op {
        Delete, Rename, MakeDirectory, RemoveDirectory, SetReadOnly, GetAttributes, ChangeDirectory
    };
    struct Case {
        Op op;
        std::string name;
        std::string second;
        uint16_t error;
        const char* made = nullptr;  // inside the drive, where a name with ".." lands
    };
    // Full host paths. Their slashes separate directories in DOS names as well, so they are looked
    // up from the drive's root, where the first directory is missing.
    const std::string beside = (parent.path() / "TARGET").string();
    const std::string beside_dir = (parent.path() / "OUTDIR").string();
    const Case cases[] = {
        {Op::Delete, "SECRET", "", err::kFileNotFound},
        {Op::Delete, "NEW.DAT", "", err::kFileNotFound},
        {Op::Delete, "OUTDIR\\F", "", err::kPathNotFound},
        {Op::Delete, "..\\TARGET", "", err::kFileNotFound},
        {Op::Delete, "\\..\\..\\TARGET", "", err::kFileNotFound},
        {Op::Delete, beside, "", err::kPathNotFound},
        {Op::Delete, "COM1", "", err::kAccessDenied},
        {Op::Delete, "LPT1.DAT", "", err::kAccessDenied},
        {Op::Delete, "PIPE", "", err::kAccessDenied},
        {Op::Delete, "LINKDIR", "", err::kAccessDenied},
        {Op::Rename, "SECRET", "MINE", err::kFileNotFound},
        {Op::Rename, "OUTDIR", "MINE", err::kFileNotFound},
        {Op::Rename, "INNER.DAT", "SECRET", err::kFileNotFound},  // a link out names nothing
        {Op::Rename, "INNER.DAT", "NEW.DAT", err::kFileNotFound},
        {Op::Rename, "INNER.DAT", "OUTDIR\\INNER.DAT", err::kPathNotFound},
        {Op::Rename, "INNER.DAT", "..\\..\\MOVED", 0, "MOVED"},
        {Op::Rename, "INNER.DAT", (parent.path() / "MOVED").string(), err::kPathNotFound},
        {Op::Rename, "INNER.DAT", "PRN", err::kAccessDenied},
        {Op::Rename, "CON", "X.DAT", err::kAccessDenied},
        {Op::Rename, "COM1", "X.DAT", err::kAccessDenied},
        {Op::MakeDirectory, "OUTDIR\\X", "", err::kPathNotFound},
        {Op::MakeDirectory, "..\\X", "", 0, "X"},
        {Op::MakeDirectory, "NEW.DAT", "", err::kPathNotFound},
        {Op::MakeDirectory, (parent.path() / "X").string(), "", err::kPathNotFound},
        {Op::MakeDirectory, "AUX", "", err::kAccessDenied},
        {Op::RemoveDirectory, "OUTDIR", "", err::kPathNotFound},
        {Op::RemoveDirectory, "LINKDIR", "", err::kAccessDenied},
        {Op::RemoveDirectory, "..\\OUTDIR", "", err::kPathNotFound},
        {Op::RemoveDirectory, beside_dir, "", err::kPathNotFound},
        {Op::RemoveDirectory, "NUL", "", err::kAccessDenied},
        {Op::SetReadOnly, "SECRET", "", err::kFileNotFound},
        {Op::SetReadOnly, "..\\TARGET", "", err::kFileNotFound},
        {Op::SetReadOnly, "OUTDIR\\F", "", err::kPathNotFound},
        {Op::SetReadOnly, beside, "", err::kPathNotFound},
        {Op::SetReadOnly, "LINKDIR", "", err::kAccessDenied},
        {Op::SetReadOnly, "NUL", "", err::kAccessDenied},
        {Op::GetAttributes, "SECRET", "", err::kFileNotFound},
        {Op::GetAttributes, "PIPE", "", err::kAccessDenied},
        {Op::ChangeDirectory, "OUTDIR", "", err::kPathNotFound},
        {Op::ChangeDirectory, beside_dir, "", err::kPathNotFound},
        {Op::ChangeDirectory, "..\\..", "", 0},
    };
    // What plant() leaves in the drive, links and the FIFO included.
    const std::set<std::string> planted = {"COM1", "EMPTY", "INNER.DAT", "LINKDIR", "NEW.DAT",
                                           "OUTDIR", "PIPE", "SECRET"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.second);
        plant();
        // The Dos object outlives the rows, so its current directory is reset for the relative
        // names. It comes after plant(), which makes the drive's directory.
        ASSERT_EQ(dos().change_directory("\\"), 0);
        uint16_t error = 0;
        switch (c.op) {
        case Op::Delete: error = dos().delete_file(c.name); break;
        case Op::Rename: error = dos().rename_file(c.name, c.second); break;
        case Op::MakeDirectory: error = dos().make_directory(c.name); break;
        case Op::RemoveDirectory: error = dos().remove_directory(c.name); break;
        case Op::SetReadOnly: error = dos().set_file_attributes(c.name, attr::kReadOnly); break;
        case Op::GetAttributes: error = dos().file_attributes(c.name).error; break;
        case Op::ChangeDirectory:
            error = dos().change_directory(c.name);
            // Refused or stopped at the root, the change leaves the current directory at the root,
            // which is reported as an empty string.
            EXPECT_EQ(dos().current_directory(0).value, "");
            break;
        }
        EXPECT_EQ(error, c.error);
        // An exact set, so a stray MOVED, X or MISSING beside the drive shows up as well as a
        // loss.
        EXPECT_EQ(names_in(parent.path()), (std::set<std::string>{"OUTDIR", "TARGET", "app"}));
        EXPECT_EQ(names_in(parent.path() / "OUTDIR"), std::set<std::string>{"F"});
        EXPECT_EQ(read_file(parent.path() / "TARGET"), "outside");
        EXPECT_EQ(fs::status(parent.path() / "TARGET").permissions(), fs::perms(0644));
        std::set<std::string> expected = planted;
        // Renaming to ..\..\MOVED takes INNER.DAT away and adds MOVED. Making ..\X takes nothing
        // away, so INNER.DAT goes back into the set beside X.
        if (c.made) {
            expected.erase("INNER.DAT");  // only the rename row makes a name
            if (c.op == Op::MakeDirectory) expected.insert("INNER.DAT");
            expected.insert(c.made);
        }
        EXPECT_EQ(names_in(app), expected);
        EXPECT_EQ(read_file(app / "COM1"), "planted");
    }
}

}  // namespace
}  // namespace korvante::dos::testing
