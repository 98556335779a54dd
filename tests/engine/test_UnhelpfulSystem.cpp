// SPDX-License-Identifier: GPL-3.0-or-later
// A conversation on a system that does not help: the keep-awake request is
// refused, the folder of the traffic log is full. Neither may fail a search
// or hold up the engine with a question.
#include "engine/uExternalEngine.h"
#include "services/uFileLogger.h"
#include "services/uOutputInfo.h"
#include "support/uFileSizeLimit.h"
#include "support/uRefusingLogind.h"
#include "uEngineTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sstream>

namespace rw {
namespace {

using test::QuickUCIScript;
using test::TProgramLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One whole search of a quick UCI engine; its best move.
std::string SearchOnce(TExternalEngine &AEngine) {
  AEngine.Initialize();
  AEngine.InitializeUCI();
  AEngine.WaitForReady();
  AEngine.Start();
  AEngine.WaitForBestMove(0);
  const std::string Move = AEngine.AnalysisInfo().BestMove();
  AEngine.Stop();
  AEngine.Finalize();
  return Move;
}

TEST(RefusedKeepAwake, SearchesGoOnAndTheRefusalIsLoggedOnce) {
  test::TRefusingLogind Logind;
  TProgramLog ProgramLog;
  for (int Search = 0; Search < 2; ++Search) {
    test::TScriptedConversation Conversation("refused", QuickUCIScript);
    EXPECT_EQ(SearchOnce(Conversation.Engine), "e2e4");
  }
  EXPECT_EQ(Logind.Refusals(), 2) << "every search asks again";
  EXPECT_EQ(ProgramLog.Count("\tW\t"), 1u) << ProgramLog.Text();
  EXPECT_TRUE(ProgramLog.HoldsEntry('W', "The computer may sleep while engines work"));
  EXPECT_TRUE(ProgramLog.Holds("not in a local session"));
}

// Says what the user was told; a question fails the test, since on a reader
// thread it would hold up the engine until someone answers.
class TWatchingOutput : public IOutputInfo {
public:
  void OutputCaption(const std::string &) override {}
  void OutputMessage(TMessageLevel ALevel, const std::string &AText) override {
    std::lock_guard<std::mutex> Guard(FLock);
    FText << MessageLevelName(ALevel) << ": " << AText << '\n';
  }
  bool AskYesNo(const std::string &AQuestion) override {
    std::lock_guard<std::mutex> Guard(FLock);
    FText << "Asked: " << AQuestion << '\n';
    return false;
  }
  void OutputTable(const std::vector<std::vector<std::string>> &) override {}
  std::string Text() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FText.str();
  }

private:
  std::mutex FLock;
  std::ostringstream FText;
};

std::vector<std::string> Lines(const std::string &AText) {
  std::vector<std::string> Result;
  std::istringstream Stream(AText);
  for (std::string Line; std::getline(Stream, Line);)
    Result.push_back(Line);
  return Result;
}

TEST(FullTrafficLogFolder, TheSearchGoesOnWithoutAQuestionAndTheLossIsReported) {
  TProgramLog ProgramLog;
  test::TTempDir Folder;
  // The traffic log already at the limit: every entry fails, the program log
  // (much smaller) still takes the report.
  constexpr uint64_t Limit = 1 << 20;
  const std::string TrafficName = Folder.WriteSized("full.log", Limit);

  const std::string Report = test::WithFileSizeLimit(Limit, [&] {
    TWatchingOutput Output;
    SetCommonOutput(&Output);
    std::string Move;
    {
      test::TScriptedEngine Program("full", QuickUCIScript);
      TFileLogger Traffic(TrafficName);
      TExternalEngine Engine;
      Engine.SetFileName(Program.Path());
      Engine.SetLogger(&Traffic);
      Move = SearchOnce(Engine);
    }
    SetCommonOutput(nullptr);
    return Move + '\n' + Output.Text();
  });

  const std::string File = "log file \"" + TrafficName + "\"";
  EXPECT_THAT(Lines(Report),
              ElementsAre("e2e4",
                          "Warning: Can not write " + File + ": " + IOErrorText(EFBIG) +
                              ". Entries that can not be written are lost.",
                          AllOf(StartsWith("Warning: "),
                                HasSubstr(" entries of " + File + " were lost."))));
  EXPECT_EQ(ProgramLog.Count("Can not write " + File), 1u);
  EXPECT_TRUE(ProgramLog.HoldsEntry('W', "Can not write " + File));
  EXPECT_EQ(std::filesystem::file_size(TrafficName), Limit);
}

} // namespace
} // namespace rw
