/*
 * Tries the POSIX file services on real files in a temporary directory: which file a DOS name
 * finds, what is created or replaced, and which refusal comes back. Names go through CheckName
 * with the drive state that the services report, and the resulting path goes to OpenOrCreate,
 * CreateOutput or Remove. Most tests open a resource first and hand it to CreateOutput, which
 * needs it to recognise an output that is the same file. The working directory belongs to the
 * whole process, so the fixture changes it before the services are built and restores it
 * afterwards.
 */
#include "host/posix_file_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace qorun::host {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SortedNames;
using testing::TempDir;
using testing::WriteFile;

// Each test runs in a temporary working directory of its own.
class PosixFileServicesTest : public ::testing::Test {
 protected:
  // dir_ and previous_ are initialised before the body runs, so the old directory is recorded
  // before it is left. The destructor goes back there before its members are destroyed, and the
  // temporary directory is therefore not the current one when it goes.
  PosixFileServicesTest() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~PosixFileServicesTest() override { fs::current_path(previous_); }

  // A relative name resolves against the services' own current directory, which is the temporary
  // one. The name has to be one that CheckName accepts.
  DosPath Here(const std::string& name) {
    auto path = CheckName(name, files().Drive());
    EXPECT_TRUE(path) << name;
    return *path;
  }

  // Built at the first call, so a test can lay out its files beforehand. That matters because a
  // directory's listing is read once and then kept: files put there behind the services' back
  // could be missed.
  PosixFileServices& files() {
    if (!files_) files_ = std::make_unique<PosixFileServices>();
    return *files_;
  }

  // OpenOrCreate makes a file that is missing, so a test writes the resource before it calls this.
  std::unique_ptr<InputFile> OpenInput(const std::string& name) {
    auto opened = files().OpenOrCreate(Here(name));
    EXPECT_TRUE(opened);
    return opened ? std::move(opened->file) : nullptr;
  }

  // Three outcomes are possible: a failure, a success with a file to write, and a success whose
  // file is null because the existing one is read-only.
  Result<OpenedOutput> Output(const std::string& name, const InputFile& resource) {
    return files().CreateOutput(Here(name), resource);
  }

  std::vector<std::string> Listing() { return SortedNames(dir_.path()); }

  TempDir dir_;
  fs::path previous_;
  std::unique_ptr<PosixFileServices> files_;
};

TEST_F(PosixFileServicesTest, CurrentDirectoryIsTheWorkingDirectory) {
  // The canonical path is needed because the temporary directory may be reached through a symbolic
  // link, while the working directory is reported with links resolved. A directory /tmp/x becomes
  // C:\tmp\x, its letter case untouched.
  std::string expected = "C:" + fs::canonical(dir_.path()).string();
  std::replace(expected.begin(), expected.end(), '/', '\\');
  const auto& drive = files().Drive();
  EXPECT_EQ(drive.current_drive, 'C');
  EXPECT_EQ((DosPath{drive.current_drive, drive.current_directory}).ToString(), expected);
}

TEST_F(PosixFileServicesTest, FindsExistingFilesByTheirFoldedNames) {
  WriteFile(dir_ / "tarvo.res", "archive");
  fs::create_directory(dir_ / "Downloads");
  WriteFile(dir_ / "Downloads" / "longername", "long");

  auto opened = files().OpenOrCreate(Here("TARVO.RES"));
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->created);
  EXPECT_EQ(opened->file->Length(), 7);

  // The stored name is folded as well: longername on disk and LONGERNAME in the request both
  // become LONGERNA.ME, and so they meet.
  auto nested = files().OpenOrCreate(Here("downloads\\LONGERNAME"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->file->Length(), 4);
  // The unchanged listing shows that both calls found a file and made none.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Downloads", "tarvo.res"}));
}

TEST_F(PosixFileServicesTest, NewFilesGetTheirFoldedNameAndExistingOnesAreReplacedInPlace) {
  WriteFile(dir_ / "res", "0123456789");
  WriteFile(dir_ / "readme.txt", "old and longer contents");
  auto resource = OpenInput("RES");

  for (const std::string name : {"README.TXT", "longername"}) {
    auto output = Output(name, *resource);
    ASSERT_TRUE(output);
    ASSERT_TRUE(output->file);
    // Five bytes from offset 2 of 0123456789 are 23456. The old readme.txt was longer, so its
    // exact new contents also prove that it was emptied first.
    EXPECT_TRUE(output->file->AppendFrom(*resource, 2, 5).ok());
    EXPECT_TRUE(output->file->Close().ok());
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"LONGERNA.ME", "readme.txt", "res"}));
  EXPECT_EQ(ReadFile(dir_ / "readme.txt"), "23456");
  EXPECT_EQ(ReadFile(dir_ / "LONGERNA.ME"), "23456");

  // The listing was read once and kept current: the file made above is found.
  auto again = Output("LONGERNA.ME", *resource);
  // Nothing is appended this time: opening the output is enough to empty the file.
  ASSERT_TRUE(again && again->file);
  EXPECT_TRUE(again->file->Close().ok());
  EXPECT_EQ(ReadFile(dir_ / "LONGERNA.ME"), "");
}

TEST_F(PosixFileServicesTest, CopiesPastTheSourceEndAsZeros) {
  WriteFile(dir_ / "RES", "abc");
  auto resource = OpenInput("RES");
  auto output = Output("OUT", *resource);
  ASSERT_TRUE(output && output->file);
  // The appends land one behind the other whatever offsets they read from: bc from offset 1, three
  // zeros, then abc from offset 0, eight bytes in all. The expected string needs its length
  // spelled out because of the NULs inside.
  EXPECT_TRUE(output->file->AppendFrom(*resource, 1, 2).ok());
  EXPECT_TRUE(output->file->AppendZeros(3).ok());
  EXPECT_TRUE(output->file->AppendFrom(*resource, 0, 3).ok());
  EXPECT_TRUE(output->file->Close().ok());
  EXPECT_EQ(ReadFile(dir_ / "OUT"), std::string("bc\0\0\0abc", 8));
}

TEST_F(PosixFileServicesTest, FileWithoutWriteBitsIsReadOnlyEvenForRoot) {
  WriteFile(dir_ / "RES", "abc");
  WriteFile(dir_ / "LOCKED", "locked");
  // Root may open a file for writing whatever its mode, so a trial open would not tell; the mode
  // bits have to decide. The outcome is a success without a file, not a failure, and the contents
  // stay.
  fs::permissions(dir_ / "LOCKED", fs::perms::owner_read | fs::perms::group_read);
  auto resource = OpenInput("RES");
  auto output = Output("LOCKED", *resource);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->file, nullptr);
  EXPECT_EQ(ReadFile(dir_ / "LOCKED"), "locked");
}

TEST_F(PosixFileServicesTest, LinksToTheResourceAreRefused) {
  WriteFile(dir_ / "RES", "archive");
  fs::create_hard_link(dir_ / "RES", dir_ / "HARD");
  fs::create_symlink("RES", dir_ / "SOFT");
  auto resource = OpenInput("RES");
  // A hard link shares the file but not the name, so comparing paths would not find it. The
  // refusal has to come before the output is emptied, or the resource itself would be lost; the
  // last check looks for that.
  for (const std::string name : {"HARD", "SOFT"}) {
    auto output = Output(name, *resource);
    ASSERT_FALSE(output) << name;
    EXPECT_EQ(output.failure().message, Message::kFileAlreadyOpen);
  }
  EXPECT_EQ(ReadFile(dir_ / "RES"), "archive");
}

TEST_F(PosixFileServicesTest, RefusalsMapToTheirMessages) {
  WriteFile(dir_ / "RES", "archive");
  fs::create_directory(dir_ / "SUB");
  auto resource = OpenInput("RES");

  EXPECT_EQ(files().OpenOrCreate(Here("NODIR\\X")).failure().message, Message::kPathNotFound);
  EXPECT_EQ(files().OpenOrCreate(Here("SUB")).failure().message, Message::kPathFileAccessError);
  EXPECT_EQ(Output("SUB", *resource).failure().message, Message::kPathFileAccessError);
  // A file used as a directory gives the same message as a directory that does not exist.
  EXPECT_EQ(files().OpenOrCreate(Here("RES\\X")).failure().message, Message::kPathNotFound);
}

TEST_F(PosixFileServicesTest, ProbeCreatesAndRemovesTheEmptyFile) {
  auto opened = files().OpenOrCreate(Here("missing.res"));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->created);
  EXPECT_EQ(opened->file->Length(), 0);
  EXPECT_TRUE(opened->file->Close().ok());
  EXPECT_EQ(Listing(), std::vector<std::string>{"MISSING.RES"});
  // The new file carries the folded name, not the spelling asked for, and is removed by that name
  // once its handle is closed.
  EXPECT_TRUE(files().Remove(Here("MISSING.RES")).ok());
  EXPECT_TRUE(Listing().empty());
}

TEST_F(PosixFileServicesTest, FullDeviceGivesDiskFullForDataAndZeros) {
  // No output that a name leads to is a device: the file is opened directly.
  WriteFile(dir_ / "RES", std::string(100000, 'r'));
  auto resource = OpenInput("RES");
  CopyEngine engine;
  for (const bool zeros : {false, true}) {
    // Writes to /dev/full fail with ENOSPC, which must come back from the append itself, for
    // copied data and for zeros alike. Close still succeeds afterwards, as the descriptor is
    // closed normally.
    PosixOutputFile output(UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), engine);
    ASSERT_GE(output.fd(), 0);
    const Status status = zeros ? output.AppendZeros(10) : output.AppendFrom(*resource, 0, 100000);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure().message, Message::kDiskFull);
    EXPECT_TRUE(output.Close().ok());
  }
}

TEST_F(PosixFileServicesTest, LinksAreReplacedAndOtherFilesRefused) {
  WriteFile(dir_ / "RES", "archive");
  fs::create_directory(dir_ / "outside");
  WriteFile(dir_ / "outside" / "target", "target");
  fs::create_symlink("outside/target", dir_ / "Link");
  fs::create_symlink("outside/gone", dir_ / "dangling");
  // A FIFO opened for writing would normally wait for a reader, so it has to be refused and not
  // tried.
  ASSERT_EQ(::mkfifo((dir_ / "PIPE").c_str(), 0666), 0);
  auto resource = OpenInput("RES");

  for (const std::string name : {"LINK", "DANGLING"}) {
    auto output = Output(name, *resource);
    ASSERT_TRUE(output && output->file) << name;
    EXPECT_TRUE(output->file->AppendFrom(*resource, 0, 3).ok());
    EXPECT_TRUE(output->file->Close().ok());
  }
  auto pipe = Output("PIPE", *resource);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.failure().message, Message::kPathFileAccessError);

  // The link's name stays, now a file's; the listing still finds it there.
  auto again = Output("LINK", *resource);
  ASSERT_TRUE(again && again->file);
  // The first round wrote arc through this name; bytes 3 to 6 of archive are hive, so the final
  // contents show that the second output replaced the first one's.
  EXPECT_TRUE(again->file->AppendFrom(*resource, 3, 4).ok());
  EXPECT_TRUE(again->file->Close().ok());

  EXPECT_EQ(Listing(), (std::vector<std::string>{"Link", "PIPE", "RES", "dangling", "outside"}));
  EXPECT_EQ(ReadFile(dir_ / "outside" / "target"), "target");
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "gone"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "Link")));
  EXPECT_EQ(ReadFile(dir_ / "Link"), "hive");
  EXPECT_EQ(ReadFile(dir_ / "dangling"), "arc");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "PIPE")));
  // Both files were created under the same umask, so RES serves as the sample of a new file's
  // mode.
  EXPECT_EQ(fs::status(dir_ / "Link").permissions(), fs::status(dir_ / "RES").permissions())
      << "a replaced link gets a new file's mode";
}

}  // namespace
}  // namespace qorun::host
