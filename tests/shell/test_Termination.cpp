// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's ways to an end besides its close box and Exit:
// termination signals and the save that the end of the desktop session asks
// for.
#include "catalogue/uRookwell.h"
#include "services/uDIniFile.h"
#include "services/uIniFiles.h"
#include "shell/app/uLongOperationUI.h"
#include "shell/ufMain.h"
#include "support/uScriptedEngine.h"
#include "support/uTempDir.h"
#include "uShellTestSupport.h"
#include "uTestApplication.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

using namespace rw;

namespace {

// An XBoard engine that asks for more time and then never says it is done,
// and a UCI engine that never answers: a probe of it takes seconds unless it
// is cut short.
const char *const StallingScript = R"(
on protover 2
  say feature done=0
)";

// A store read from its file, as the next start reads it.
std::string Stored(const std::string &AFileName, const std::string &ASection,
                   const std::string &AKey) {
  TDIniFile File(AFileName);
  return File.ReadString(ASection, AKey, "");
}
bool StoredSection(const std::string &AFileName, const std::string &ASection) {
  TDIniFile File(AFileName);
  return File.SectionExists(ASection);
}

// The program as its entry makes it and takes it down.
struct TProgram {
  explicit TProgram(test::TTestCommandLine &ALine)
      : Application(CreateApplication<test::TTestApplication>(ALine)) {
    if (!Application->Initialized())
      return;
    Catalogue = std::make_unique<TRookwell>();
    Catalogue->RWRootDirectory(IniFile(), false);
    Form = Application->CreateForm<TfMain>();
    Form->LongOperationUI()->SetSoundPlayer([](const std::string &) {});
    Form->SetProbeConfirmer([](const std::string &, const std::vector<std::string> &, bool,
                               QWidget *) { return true; });
    Form->SetRookwell(Catalogue.get());
  }
  ~TProgram() {
    // The scan's worker is waited for before the catalogue goes.
    if (Form != nullptr)
      Form->SetRookwell(nullptr);
    Catalogue.reset();
  }

  TApplicationPtr<test::TTestApplication> Application;
  std::unique_ptr<TRookwell> Catalogue;
  TfMain *Form = nullptr;
};

class Termination : public test::TShellEnvironment {
protected:
  void MakeEngines(int ACount) {
    for (int I = 0; I < ACount; ++I)
      test::MakeScriptedEngine(Root, "stall" + std::to_string(I), StallingScript);
  }

  void StartScan(TfMain &AForm, TRookwell &ACatalogue) {
    ACatalogue.SetRootDirectory(Root.Path());
    AForm.SetProbeJobs(2);
    AForm.AutoScan1()->trigger();
    ASSERT_TRUE(AForm.Scanning());
    ASSERT_TRUE(test::WaitUntil([this] { return !test::ProcessesBelow(Root.Path()).empty(); }));
    // Into the probe's long wait.
    test::WaitUntil([] { return false; }, 300);
  }

  std::string RoamingFile() const { return ConfigHome() + "Rookwell/Rookwell.ini"; }
  std::string LocalFile() const { return StateHome() + "Rookwell/Rookwell.ini"; }

  test::TTempDir Root;
};

// A signal during a scan ends the program as its Exit command does: the loop
// ends, the scan's engines are closed, and everything is saved.
TEST_F(Termination, ASignalDuringAScanEndsTheProgramAndSavesItsSettings) {
  MakeEngines(4);
  test::TTestCommandLine Line({Home() / "bin/rookwell"});
  {
    TProgram Program(Line);
    ASSERT_NE(Program.Form, nullptr);
    bool Scanned = false;
    Program.Application->InLoop = [&] {
      StartScan(*Program.Form, *Program.Catalogue);
      Scanned = Program.Form->Scanning();
      kill(getpid(), SIGTERM);
    };
    Program.Application->Run();
    ASSERT_TRUE(Scanned);
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_FALSE(Program.Form->isVisible());
    Program.Form->SetRookwell(nullptr);
    EXPECT_TRUE(test::ProcessesBelow(Root.Path()).empty());
  }
  EXPECT_EQ(Stored(RoamingFile(), "Engines", "RootDirectory"), Root.Path());
  EXPECT_TRUE(StoredSection(RoamingFile(), "fMain.DView1"));
  EXPECT_TRUE(StoredSection(LocalFile(), "fMain"));
  EXPECT_EQ(Stored(LocalFile(), "Statistics", "RunCount"), "1");
}

// What the end of the desktop session asks for: everything on disk while
// the program runs on, and the later exit counts this run only once.
TEST_F(Termination, SavingWhileRunningWritesEverythingAndCountsTheRunOnce) {
  test::TTestCommandLine Line({Home() / "bin/rookwell"});
  {
    TProgram Program(Line);
    ASSERT_NE(Program.Form, nullptr);
    Program.Application->InLoop = [&] {
      Program.Catalogue->SetRootDirectory("/srv/engines/");
      for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        Program.Application->SaveSettings();
        EXPECT_EQ(Stored(RoamingFile(), "Engines", "RootDirectory"), "/srv/engines/");
        EXPECT_TRUE(StoredSection(RoamingFile(), "fMain.DView1"));
        EXPECT_TRUE(StoredSection(LocalFile(), "fMain"));
        EXPECT_EQ(Stored(LocalFile(), "Statistics", "RunCount"), "1");
      }
      Program.Application->Terminate();
    };
    Program.Application->Run();
  }
  EXPECT_EQ(Stored(LocalFile(), "Statistics", "RunCount"), "1");
}

// The real program on the offscreen platform, in a home of its own.
class TerminationOfTheProgram : public ::testing::TestWithParam<int> {};

TEST_P(TerminationOfTheProgram, SavesItsSettingsAndEnds) {
  const int Signal = GetParam();
  test::TTempDir Home;
  Home.Write("config/Rookwell/Rookwell.ini", "[Engines]\nRootDirectory=/srv/engines/\n");
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert("HOME", QString::fromStdString(Home.Path()));
  for (const char *Name : {"config", "state", "data", "runtime"})
    Home.MakeDir(Name);
  Environment.insert("XDG_CONFIG_HOME", QString::fromStdString(Home / "config"));
  Environment.insert("XDG_STATE_HOME", QString::fromStdString(Home / "state"));
  Environment.insert("XDG_DATA_HOME", QString::fromStdString(Home / "data"));
  Environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(Home / "runtime"));
  Environment.insert("QT_QPA_PLATFORM", "offscreen");
  Environment.insert("LoggingLevel", "Debug");
  QProcess Program;
  Program.setProcessEnvironment(Environment);
  Program.setProgram(QStringLiteral(RW_BINARY_DIR "/shell/rookwell"));
  Program.start();
  ASSERT_TRUE(Program.waitForStarted(10000)) << Program.errorString().toStdString();

  // The signal handlers are in place once the start-up is done.
  const std::string Log = Home / "state/Rookwell/Log/Rookwell.log";
  const bool Started = test::WaitUntil(
      [&] { return test::ReadText(Log).find("Initialization sequence done") != std::string::npos; },
      30000);
  if (!Started)
    Program.kill();
  ASSERT_TRUE(Started) << Program.readAllStandardError().toStdString();
  kill(pid_t(Program.processId()), Signal);
  ASSERT_TRUE(Program.waitForFinished(30000));
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Program.exitCode(), 0) << Program.readAllStandardError().toStdString();

  const std::string Roaming = Home / "config/Rookwell/Rookwell.ini";
  const std::string Local = Home / "state/Rookwell/Rookwell.ini";
  EXPECT_EQ(Stored(Roaming, "Engines", "RootDirectory"), "/srv/engines/");
  EXPECT_TRUE(StoredSection(Roaming, "fMain.DView1"));
  EXPECT_TRUE(StoredSection(Local, "fMain"));
  EXPECT_EQ(Stored(Local, "Statistics", "RunCount"), "1");
  EXPECT_NE(test::ReadText(Log).find(strsignal(Signal)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationOfTheProgram,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int> &AInfo) {
                           return std::string(sigabbrev_np(AInfo.param));
                         });

} // namespace
