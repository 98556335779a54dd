// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uRootSafety.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace rw;
using rw::test::TTempDir;

// Each folder is judged by where it really leads, not by how its path is spelled. A system folder
// does not condemn all below it: "/var" is one, "/var/tmp" is not. A missing folder and an empty
// path count as not system.
TEST(RootSafety, SystemProgramFoldersAreKnownBehindLinksAndDots) {
  TTempDir Dir;
  // Folders that only look like system ones by their names.
  Dir.MakeDir("usr/bin");
  Dir.MakeDir("engines");
  // The links' own paths lie in the temporary folder, so only following them can give true for
  // "sbin-link" and "usr-link/bin/".
  std::filesystem::create_symlink("/usr/sbin", Dir / "sbin-link");
  std::filesystem::create_symlink("/usr", Dir / "usr-link");
  struct TCase {
    std::string Folder;
    bool System;
  } const Cases[] = {
      {"/", true},
      {"/usr/bin", true},
      {"/bin/", true},
      {"/usr/../usr/sbin", true},
      {"/usr//local/", true},
      {"/lib", true},
      {"/etc", true},
      {"/proc/self/fd", true}, // below a system tree
      {"/var", true},
      {Dir / "sbin-link", true},
      {Dir / "usr-link/bin/", true},
      {Dir / "usr-link/bin/..", true},
      {"/usr/games", false},
      {"/var/tmp", false},
      {"/tmp", false},
      {Dir.Path(), false},
      {Dir / "usr/bin", false},
      {Dir / "engines", false},
      {Dir / "usr-link/games", false},
      {"/no-such-folder-for-rookwell/bin", false},
      {"", false},
  };
  for (const TCase &Case : Cases)
    EXPECT_EQ(IsSystemProgramFolder(Case.Folder), Case.System) << Case.Folder;
}
