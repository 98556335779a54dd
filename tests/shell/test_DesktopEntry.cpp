// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uDesktopEntry.h"
#include "support/uTempDir.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>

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

// What the validators of menus and software centres say about the installed
// files, "" when they pass.
std::string Validation(const QString &AProgram, const QStringList &AArguments) {
  QProcess Validator;
  Validator.setProcessChannelMode(QProcess::MergedChannels);
  Validator.start(AProgram, AArguments);
  if (!Validator.waitForFinished(60000))
    return AProgram.toStdString() +
           " did not run (scripts/setup.sh installs it): " + Validator.errorString().toStdString();
  const std::string Output = Validator.readAll().toStdString();
  return Validator.exitStatus() == QProcess::NormalExit && Validator.exitCode() == 0 ? "" : Output;
}

// The installed menu entry and description pass their validators, and the
// entry claims no MIME type: a claim on folders would make the window the
// folder opener of a desktop without a file manager.
TEST(DesktopEntry, TheInstalledEntryValidatesAndClaimsNoFileTypes) {
  const QString Entry = QStringLiteral(RW_SHELL_RESOURCES "/rookwell.desktop");
  EXPECT_EQ(Validation(QStringLiteral("desktop-file-validate"), {Entry}), "");
  EXPECT_EQ(
      Validation(QStringLiteral("appstreamcli"),
                 {QStringLiteral("validate"), QStringLiteral("--no-net"),
                  QStringLiteral(RW_SHELL_RESOURCES "/io.github.rookwell.Rookwell.metainfo.xml")}),
      "");
  std::string Text;
  ASSERT_TRUE(test::TTempDir::ReadFile(Entry.toStdString(), Text));
  EXPECT_THAT(Text, ::testing::HasSubstr("\nExec=rookwell %F\n"));
  EXPECT_THAT(Text, ::testing::Not(::testing::HasSubstr("\nMimeType=")));
}

} // namespace
} // namespace rw
