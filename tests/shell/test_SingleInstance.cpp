// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExternalApplication.h"
#include "services/uText.h"
#include "shell/app/uSingleInstance.h"
#include "uTestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace rw {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// --- the instance a child process plays ---

// Says on standard output what happens to it, for the test that started it.
class TReportingApplication : public test::TTestApplication {
public:
  using TTestApplication::TTestApplication;

protected:
  void OtherInstanceStarted(const std::string &ACommandLine) override {
    Say("RECEIVED " + ACommandLine);
    TTestApplication::OtherInstanceStarted(ACommandLine);
    Terminate();
  }

public:
  static void Say(const std::string &AText) {
    std::printf("%s\n", AText.c_str());
    std::fflush(stdout);
  }
};

// Not run on its own: the tests below start the test program again to run
// it, with RW_INSTANCE_ARGUMENTS naming the switches of that start.
TEST(SingleInstanceChild, DISABLED_Run) {
  const char *Arguments = std::getenv("RW_INSTANCE_ARGUMENTS");
  ASSERT_NE(Arguments, nullptr);
  std::vector<std::string> Items{"rookwell"};
  for (const std::string &Item : SplitParameters(Arguments))
    Items.push_back(Item);
  test::TTestCommandLine Line(Items);
  {
    auto App = CreateApplication<TReportingApplication>(Line);
    for (const auto &Message : App->Output->Messages)
      TReportingApplication::Say("MESSAGE " + Message.second);
    TReportingApplication::Say(App->Initialized() ? "INITIALIZED" : "NOT INITIALIZED");
    if (App->Initialized()) {
      App->CreateForm<test::TTestMainForm>();
      // A first instance waits for the second; any other ends at once.
      const bool Wait = std::getenv("RW_INSTANCE_WAIT") != nullptr;
      App->InLoop = [&App, Wait] {
        TReportingApplication::Say("READY");
        if (!Wait)
          App->Terminate();
      };
      QTimer::singleShot(60000, [&App] { App->Terminate(); });
      App->Run();
    }
  }
  TReportingApplication::Say("EXIT " + std::to_string(ExitCode()));
}

// --- the tests ---

// One start of the test program as an instance, with its output lines.
class TInstance {
public:
  TInstance(const std::string &AArguments, bool AWait, const std::string &AFolder) {
    setenv("RW_INSTANCE_ARGUMENTS", AArguments.c_str(), 1);
    if (AWait)
      setenv("RW_INSTANCE_WAIT", "1", 1);
    else
      unsetenv("RW_INSTANCE_WAIT");
    FProcess.SetFileName(std::filesystem::read_symlink("/proc/self/exe").string());
    FProcess.SetParameters(
        "--gtest_also_run_disabled_tests --gtest_filter=SingleInstanceChild.DISABLED_Run");
    FProcess.SetCurrentDirectory(AFolder);
    FProcess.SetTimeOut(TimeSpanFromSeconds(60));
    FProcess.SetOnReadLine([this](const std::string &ALine) {
      std::lock_guard Guard(FLock);
      FLines.push_back(ALine);
    });
    FProcess.Execute();
    FProcess.CheckErrorCode();
  }

  std::vector<std::string> Lines() {
    std::lock_guard Guard(FLock);
    return FLines;
  }
  bool Said(const std::string &ALine) {
    const auto Current = Lines();
    return std::find(Current.begin(), Current.end(), ALine) != Current.end();
  }
  bool WaitFor(const std::string &ALine) {
    return test::WaitUntil([&] { return Said(ALine); }, 60000);
  }
  void WaitForEnd() { FProcess.WaitFor(); }
  void Kill() { FProcess.TerminateAndWaitFor(); }
  // The lines our own code printed, without the test framework's.
  std::vector<std::string> OwnLines() {
    std::vector<std::string> Result;
    for (const std::string &Line : Lines())
      if (!Line.empty() && Line.rfind("[", 0) != 0 && Line.rfind("Note:", 0) != 0 &&
          Line.rfind("Running main()", 0) != 0)
        Result.push_back(Line);
    return Result;
  }

private:
  std::mutex FLock;
  std::vector<std::string> FLines;
  TExternalApplication FProcess;
};

class SingleInstance : public test::TShellEnvironment {};

TEST_F(SingleInstance, SecondStartHandsItsCommandLineToTheFirstAndEnds) {
  TInstance First("", true, Home().Path());
  ASSERT_TRUE(First.WaitFor("READY")) << ::testing::PrintToString(First.Lines());

  TInstance Second("-minimized", false, Home().Path());
  Second.WaitForEnd();
  // Nothing shown, not started, the exit code of a start that did not run.
  EXPECT_THAT(Second.OwnLines(), ::testing::ElementsAre("NOT INITIALIZED", "EXIT 1"));

  ASSERT_TRUE(First.WaitFor("EXIT 0")) << ::testing::PrintToString(First.Lines());
  EXPECT_THAT(First.OwnLines(), ::testing::ElementsAre("INITIALIZED", "READY",
                                                       "RECEIVED rookwell -minimized", "EXIT 0"));
  First.WaitForEnd();
}

TEST_F(SingleInstance, WithMultiinstBothRun) {
  TInstance First("", true, Home().Path());
  ASSERT_TRUE(First.WaitFor("READY")) << ::testing::PrintToString(First.Lines());

  TInstance Second("-multiinst", false, Home().Path());
  Second.WaitForEnd();
  EXPECT_THAT(Second.OwnLines(), ::testing::ElementsAre("INITIALIZED", "READY", "EXIT 0"));
  First.Kill();
  EXPECT_THAT(First.OwnLines(), ::testing::ElementsAre("INITIALIZED", "READY"));
}

TEST_F(SingleInstance, LockIsFreeAgainOnceTheFirstHasEnded) {
  for (int Run = 0; Run < 2; ++Run) {
    TInstance Instance("", false, Home().Path());
    Instance.WaitForEnd();
    EXPECT_THAT(Instance.OwnLines(), ::testing::ElementsAre("INITIALIZED", "READY", "EXIT 0"));
  }
}

TEST_F(SingleInstance, StaleSocketOfACrashedRunIsTakenOver) {
  const QString Folder = QString::fromStdString(Home().MakeDir("instance"));
  const QString Name = TSingleInstance::InstanceName(QStringLiteral("/usr/bin/rookwell"));
  EXPECT_EQ(Name, QStringLiteral("usrbinrookwell"));
  // A socket file without a lock holder, as a crash leaves it.
  Home().Write("instance/usrbinrookwell", "");
  TSingleInstance First(Name, Folder);
  ASSERT_TRUE(First.Acquire());
  QString Received;
  QObject::connect(&First, &TSingleInstance::CommandLineReceived,
                   [&](const QString &ALine) { Received = ALine; });
  TSingleInstance Second(Name, Folder);
  EXPECT_FALSE(Second.Acquire());
  // The sender blocks, so the receiver answers from a thread of its own.
  std::thread Sender([&] { EXPECT_TRUE(Second.SendToFirst(QStringLiteral("rookwell -h"))); });
  EXPECT_TRUE(test::WaitUntil([&] { return !Received.isEmpty(); }));
  Sender.join();
  EXPECT_EQ(Received, QStringLiteral("rookwell -h"));
}

TEST(SingleInstanceName, LongPathsStayWithinASocketPath) {
  const QString Long =
      QStringLiteral("/") + QString(200, QLatin1Char('a')) + QStringLiteral("/rookwell");
  const QString Name = TSingleInstance::InstanceName(Long);
  EXPECT_LE(Name.size(), 60);
  EXPECT_NE(Name, TSingleInstance::InstanceName(Long + QStringLiteral("2")));
  EXPECT_FALSE(Name.contains(QLatin1Char('/')));
}

} // namespace
} // namespace rw
