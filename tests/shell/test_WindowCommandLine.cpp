// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/uWindowCommandLine.h"

#include "support/uTempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace rw;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// What the window makes of its command line: the folder for the session,
// what goes on to Qt and the framework, or an answer and an end.
TEST(WindowCommandLine, ReadsTheFolderTheSwitchesAndQtsOptions) {
  test::TTempDir Dir;
  const std::string Engines = Dir.MakeDir("My Engines");
  const std::string File = Dir.Write("engine", "");
  struct TCase {
    std::vector<std::string> Arguments;
    std::optional<int> ExitCode;
    std::string Folder;
    std::vector<std::string> Forwarded;
    std::string Output; // a part of it
  } const Cases[] = {
      {{"rookwell"}, {}, "", {"rookwell"}, ""},
      {{"rookwell", Engines}, {}, Engines, {"rookwell"}, ""},
      {{"rookwell", Dir / "My Engines"}, {}, Engines, {"rookwell"}, ""},
      {{"rookwell", "-minimized", "--multiinst", Engines},
       {},
       Engines,
       {"rookwell", "-minimized", "-multiinst"},
       ""},
      {{"rookwell", "-platform", "offscreen", "--style=Fusion"},
       {},
       "",
       {"rookwell", "-platform", "offscreen", "-style", "Fusion"},
       ""},
      {{"rookwell", "--help"}, 0, "", {}, "Usage: rookwell [options] [FOLDER]"},
      {{"/usr/bin/rookwell", "-h"}, 0, "", {}, "Show the engines below FOLDER"},
      {{"rookwell", "--version"}, 0, "", {}, "License GPL-3.0-or-later"},
      {{"rookwell", "--bogus"}, 2, "", {}, "rookwell: Unknown option 'bogus'."},
      {{"rookwell", Engines, Engines}, 2, "", {}, "rookwell: one FOLDER at most, not 2"},
      {{"rookwell", File}, 2, "", {}, "rookwell: '" + File + "' is no folder"},
      {{"rookwell", Dir / "missing"}, 2, "", {}, "is no folder\nTry 'rookwell --help'"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(::testing::PrintToString(Case.Arguments));
    const TWindowCommandLine Read = ParseWindowCommandLine(Case.Arguments);
    EXPECT_EQ(Read.ExitCode, Case.ExitCode);
    EXPECT_THAT(Read.Output, HasSubstr(Case.Output));
    if (Case.ExitCode)
      continue;
    EXPECT_EQ(Read.Folder, Case.Folder);
    EXPECT_EQ(Read.Forwarded, Case.Forwarded);
  }
}

// This one's, as a terminal without a desktop has it.
QProcessEnvironment EnvironmentWithoutDisplay() {
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  for (const char *Variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    Environment.remove(QString::fromLatin1(Variable));
  return Environment;
}

// Help and version need no display: the real program answers without one.
TEST(WindowCommandLine, HelpAndVersionNeedNoDisplay) {
  for (const char *Argument : {"--help", "--version"}) {
    QProcess Program;
    Program.setProcessEnvironment(EnvironmentWithoutDisplay());
    Program.start(QStringLiteral(RW_BINARY_DIR "/shell/rookwell"), {QString::fromLatin1(Argument)});
    ASSERT_TRUE(Program.waitForFinished(60000)) << Argument;
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Program.exitCode(), 0) << Argument;
    const std::string Out = Program.readAllStandardOutput().toStdString();
    EXPECT_THAT(Out,
                StartsWith(std::string(Argument) == "--help" ? "Usage: rookwell" : "Rookwell "));
    EXPECT_EQ(Program.readAllStandardError().toStdString(), "");
  }
}

// Without a display, or with one Qt cannot open, the window says in one
// line that rookwell-cli is the way in a terminal and ends with 1, where Qt
// alone would abort.
TEST(WindowCommandLine, WithoutADisplayItNamesTheCommandLineAndEnds) {
  const struct {
    const char *Variable; // set on top of an environment without a display
    const char *Value;
    const char *Reason;
  } Cases[] = {
      {nullptr, nullptr, "no display"},
      {"DISPLAY", ":4093", ":4093"},
      {"QT_QPA_PLATFORM", "no-such-platform", "no-such-platform"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Variable != nullptr ? Case.Variable : "none");
    QProcess Program;
    QProcessEnvironment Environment = EnvironmentWithoutDisplay();
    if (Case.Variable != nullptr)
      Environment.insert(QString::fromLatin1(Case.Variable), QString::fromLatin1(Case.Value));
    Program.setProcessEnvironment(Environment);
    Program.start(QStringLiteral(RW_BINARY_DIR "/shell/rookwell"), {QStringLiteral("/usr/games")});
    ASSERT_TRUE(Program.waitForFinished(60000));
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Program.exitCode(), 1);
    const std::string Error = Program.readAllStandardError().toStdString();
    EXPECT_THAT(Error, StartsWith("rookwell: cannot open a window: "));
    EXPECT_THAT(Error, HasSubstr(Case.Reason));
    EXPECT_THAT(Error, HasSubstr("use rookwell-cli"));
    EXPECT_EQ(std::count(Error.begin(), Error.end(), '\n'), 1) << Error;
    EXPECT_THAT(Error, ::testing::EndsWith("\n"));
    EXPECT_EQ(Program.readAllStandardOutput().toStdString(), "");
  }
}

} // namespace
