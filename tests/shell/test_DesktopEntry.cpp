#include "shell/app/uDesktopEntry.h"
#include "support/uTempDir.h"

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
  RemoveDesktopEntry(FileName);
  EXPECT_FALSE(DesktopEntryExists(FileName));
  EXPECT_NO_THROW(RemoveDesktopEntry(FileName));
}

} // namespace
} // namespace rw
