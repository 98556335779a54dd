// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "support/uRuntimeFolder.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace rw;
using rw::test::TRuntimeFolder;
using rw::test::TTempDir;

// The path is made from the user and process ids: _Rookwell-1000/4242/ for user 1000 and process
// 4242. Removal takes the process's own folder and leaves the user's, where other processes may
// have theirs.
TEST(AppFolders, TempFolderIsPrivatePerProcessAndRemovedWithItsContent) {
  TTempDir Runtime;
  TRuntimeFolder Guard(Runtime.Path());
  std::string Folder = ProcessTempFolder();
  std::string UserFolder = Runtime / ("_Rookwell-" + std::to_string(geteuid()));
  EXPECT_EQ(Folder, UserFolder + "/" + std::to_string(getpid()) + "/");
  EXPECT_EQ(ProcessTempFolder(), Folder);
  struct stat St;
  ASSERT_EQ(stat(UserFolder.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  // Write takes a path relative to Runtime, so that prefix is cut off. The file sits in a
  // subfolder to prove that removal goes down the tree.
  Runtime.Write(Folder.substr(Runtime.Path().size()) + "sub/engine.log", "traffic");
  RemoveProcessTempFolder();
  EXPECT_FALSE(std::filesystem::exists(Folder));
  EXPECT_TRUE(std::filesystem::exists(UserFolder));
  RemoveProcessTempFolder(); // nothing left to do
}

// A link waits under the user folder's name. The empty Elsewhere shows that nothing was created
// through it before the exception.
TEST(AppFolders, TempFolderRefusesAPlantedLink) {
  TTempDir Runtime;
  TTempDir Elsewhere;
  TRuntimeFolder Guard(Runtime.Path());
  std::string UserFolder = Runtime / ("_Rookwell-" + std::to_string(geteuid()));
  ASSERT_EQ(symlink(Elsewhere.Path().c_str(), UserFolder.c_str()), 0);
  EXPECT_THROW(ProcessTempFolder(), EIOException);
  EXPECT_TRUE(std::filesystem::is_empty(Elsewhere.Path()));
}

TEST(AppFolders, SettingsFoldersFollowTheXdgVariables) {
  const char *OldConfig = std::getenv("XDG_CONFIG_HOME");
  // A copy is needed because setenv may invalidate the pointer getenv gave; the pointer itself is
  // later only tested for null.
  std::string Saved = OldConfig ? OldConfig : "";
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(RoamingFolder(), "/x/config/Rookwell/");
  setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
  EXPECT_EQ(RoamingFolder(), std::string(std::getenv("HOME")) + "/.config/Rookwell/");
  if (OldConfig)
    setenv("XDG_CONFIG_HOME", Saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST(AppFolders, CreatedFoldersArePrivateAndExistingOnesKeepTheirMode) {
  TTempDir Dir;
  // With mask 022 a mkdir asking for 0777 would give 0755, so the 0700 expected below must come
  // from ForceFolders itself.
  const mode_t OldMask = umask(022);
  Dir.MakeDir("shared");
  ASSERT_EQ(chmod((Dir / "shared").c_str(), 0755), 0);
  ForceFolders(Dir / "shared/Rookwell/Log/Rookwell.log"); // a file's folder
  ForceFolders(Dir / "shared/Rookwell/data/");            // a folder
  umask(OldMask);
  struct TCase {
    const char *Folder;
    mode_t Mode;
  };
  for (const TCase &Case :
       {TCase{"shared", 0755}, TCase{"shared/Rookwell", 0700}, TCase{"shared/Rookwell/Log", 0700},
        TCase{"shared/Rookwell/data", 0700}}) {
    struct stat St;
    ASSERT_EQ(stat((Dir / Case.Folder).c_str(), &St), 0) << Case.Folder;
    EXPECT_EQ(St.st_mode & 07777, Case.Mode) << Case.Folder;
  }
  // The path without a closing slash names a file: its folder is made, the file is not.
  EXPECT_FALSE(std::filesystem::exists(Dir / "shared/Rookwell/Log/Rookwell.log"));
  // A file where a folder belongs is an error, not a silent success.
  Dir.Write("file", "x");
  EXPECT_THROW(ForceFolders(Dir / "file/below/"), EIOException);
}
