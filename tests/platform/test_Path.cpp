// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uPath.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace rw {
namespace {

// Pins how paths are split and made absolute. The folder part keeps its separator, so folder and
// name joined give the path again, and only the last dot of the name starts the extension.
// Relative paths are resolved against the working folder of the process.
TEST(Path, FolderAndNameOfAFile) {
  struct TCase {
    const char *Path, *Folder, *Name, *Bare;
  };
  const TCase Cases[] = {
      {"/usr/games/stockfish", "/usr/games/", "stockfish", "stockfish"},
      {"/e/Critter 1.6a/Critter_1.6a_64bit.exe", "/e/Critter 1.6a/", "Critter_1.6a_64bit.exe",
       "Critter_1.6a_64bit"},
      {"engine.tar.gz", "", "engine.tar.gz", "engine.tar"},
      {"/e/dir.d/plain", "/e/dir.d/", "plain", "plain"},
      {"/e/", "/e/", "", ""},
  };
  for (const TCase &Case : Cases) {
    EXPECT_EQ(FolderOf(Case.Path), Case.Folder) << Case.Path;
    EXPECT_EQ(FileNameOf(Case.Path), Case.Name) << Case.Path;
    EXPECT_EQ(NameWithoutExtension(Case.Path), Case.Bare) << Case.Path;
  }
}

TEST(Path, AbsoluteAgainstTheWorkingFolderAndNormalised) {
  char Buffer[4096];
  ASSERT_NE(getcwd(Buffer, sizeof(Buffer)), nullptr);
  const std::string Here = Buffer;
  EXPECT_EQ(AbsolutePath("/a/./b//c/../d/"), "/a/b/d");
  EXPECT_EQ(AbsolutePath("/.."), "/");
  EXPECT_EQ(AbsolutePath(""), Here);
  EXPECT_EQ(AbsolutePath("."), Here);
  // Normalising the expected side keeps this right when the working folder is the root, where the
  // plain sum would be "//sub".
  EXPECT_EQ(AbsolutePath("sub/x/.."), NormalizePath(Here + "/sub"));
  EXPECT_EQ(WithTrailingSeparator(AbsolutePath("/")), "/");
  EXPECT_EQ(WithTrailingSeparator("/a"), "/a/");
  // A separator added to an empty text would turn it into the root.
  EXPECT_EQ(WithTrailingSeparator(""), "");
}

} // namespace
} // namespace rw
