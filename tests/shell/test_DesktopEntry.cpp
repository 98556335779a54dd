// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uDesktopEntry.h"
#include "support/uTempDir.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rw {
namespace {

TEST(DesktopEntry, ExecQuotesWhatTheLauncherWouldSplitOrExpand) {
  const struct {
    const char *Path;
    const char *Arguments;
    const char *Exec;
  } Cases[] = {
      {"/usr/bin/rookwell", "", "/usr/bin/rookwell"},
      {"/usr/bin/rookwell", "-minimized", "/usr/bin/rookwell -minimized"},
      {"/opt/my apps/rookwell", "", "\"/opt/my apps/rookwell\""},
      // Inside quotes $ is escaped, and the escape itself once more for the
      // string value.
      {"/opt/a$b/rookwell", "", "\"/opt/a\\\\$b/rookwell\""},
      {"/opt/100%/rookwell", "", "/opt/100%%/rookwell"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(DesktopEntryExec(Case.Path, Case.Arguments), Case.Exec) << Case.Path;
}

TEST(DesktopEntry, WrittenAndRemoved) {
  test::TTempDir Folder;
  const std::string FileName = Folder / "applications/rookwell.desktop";
  EXPECT_FALSE(DesktopEntryExists(FileName));
  WriteDesktopEntry(FileName, "/usr/bin/rookwell");
  EXPECT_TRUE(DesktopEntryExists(FileName));
  std::string Text;
  ASSERT_TRUE(test::TTempDir::ReadFile(FileName, Text));
  EXPECT_THAT(Text, ::testing::StartsWith("[Desktop Entry]\nType=Application\n"));
  EXPECT_THAT(Text, ::testing::HasSubstr("\nName=Rookwell\n"));
  EXPECT_THAT(Text, ::testing::HasSubstr("\nExec=/usr/bin/rookwell\n"));
  EXPECT_THAT(Text, ::testing::HasSubstr("\nIcon=rookwell\n"));
  RemoveDesktopEntry(FileName);
  EXPECT_FALSE(DesktopEntryExists(FileName));
  EXPECT_NO_THROW(RemoveDesktopEntry(FileName));
}

// The menu starts the installed program when there is one; else the one
// that runs, by a path that works from any folder.
TEST(DesktopEntry, ProgramIsTheInstalledOneOrTheRunningOneAbsolute) {
  test::TTempDir Folder;
  const std::string Installed = Folder / "bin/rookwell";
  const std::string Running = Folder / "build/shell/rookwell";
  Folder.Write("build/shell/rookwell", "", 0755);
  Folder.Write("link/.keep", "");
  std::filesystem::create_symlink(Running, Folder / "link/rookwell");
  EXPECT_EQ(DesktopEntryProgram(Running, Installed), Running);
  EXPECT_EQ(DesktopEntryProgram(Folder / "link/rookwell", Installed), Running);
  EXPECT_EQ(DesktopEntryProgram(Running, ""), Running);
  Folder.Write("bin/rookwell", "", 0755);
  EXPECT_EQ(DesktopEntryProgram(Running, Installed), Installed);
  const std::filesystem::path Here = std::filesystem::current_path();
  std::filesystem::current_path(Folder.Path());
  const std::string Relative = DesktopEntryProgram("build/shell/rookwell", "");
  std::filesystem::current_path(Here);
  EXPECT_EQ(Relative, Running);
}

} // namespace
} // namespace rw
