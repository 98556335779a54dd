// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uFileSystem.h"

#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace rw;
using rw::test::TTempDir;

namespace {

// A folder like a Wine prefix: files, a private subfolder, a link out of
// it that must stay a link (dosdevices/z: points at /).
void MakeTree(const TTempDir &ADir, const std::string &AName) {
  ADir.Write(AName + "/system.reg", "WINE REGISTRY");
  ADir.Write(AName + "/drive_c/users/u/notes.txt", "kept", 0600);
  std::filesystem::create_directories(ADir / (AName + "/dosdevices"));
  std::filesystem::create_directory_symlink("/", ADir / (AName + "/dosdevices/z:"));
}

void ExpectTree(const std::string &AFolder) {
  std::string Text;
  EXPECT_TRUE(TTempDir::ReadFile(AFolder + "/system.reg", Text));
  EXPECT_EQ(Text, "WINE REGISTRY");
  struct stat St;
  ASSERT_EQ(stat((AFolder + "/drive_c/users/u/notes.txt").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(AFolder + "/dosdevices/z:"));
  EXPECT_EQ(std::filesystem::read_symlink(AFolder + "/dosdevices/z:"), "/");
}

// A folder on another file system than the temporary folder, when the
// machine has one (a tmpfs on /dev/shm); "" when not.
std::string OtherFileSystemFolder(const TTempDir &ANear) {
  struct stat Near, Shm;
  if (stat(ANear.Path().c_str(), &Near) != 0 || stat("/dev/shm", &Shm) != 0 ||
      Near.st_dev == Shm.st_dev)
    return {};
  std::string Pattern = "/dev/shm/rw-test-XXXXXX";
  return mkdtemp(Pattern.data()) != nullptr ? Pattern : std::string();
}

} // namespace

// A folder moves whole, by a rename or, across file systems, by a copy
// that keeps links and modes; the source is gone afterwards.
TEST(FileSystem, MoveFolderKeepsTheTreeOnOneFileSystemAndAcross) {
  TTempDir Dir;
  MakeTree(Dir, "old");
  ASSERT_EQ(MoveFolder(Dir / "old", Dir / "new"), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "old"));
  ExpectTree(Dir / "new");

  const std::string Other = OtherFileSystemFolder(Dir);
  if (Other.empty())
    GTEST_SKIP() << "no second file system (/dev/shm) to move across";
  EXPECT_EQ(MoveFolder(Dir / "new", Other + "/moved"), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir / "new"));
  ExpectTree(Other + "/moved");
  EXPECT_EQ(std::filesystem::directory_iterator(Other)->path(), Other + "/moved")
      << "nothing but the folder is left beside it";
  std::filesystem::remove_all(Other);
}

// A target that exists is never merged into or replaced.
TEST(FileSystem, MoveFolderLeavesBothAloneWhenTheTargetExists) {
  TTempDir Dir;
  MakeTree(Dir, "old");
  Dir.Write("new/mine", "x");
  EXPECT_NE(MoveFolder(Dir / "old", Dir / "new"), 0);
  ExpectTree(Dir / "old");
  EXPECT_FALSE(std::filesystem::exists(Dir / "new/system.reg"));
  EXPECT_EQ(MoveFolder(Dir / "missing", Dir / "elsewhere"), ENOENT);
}
