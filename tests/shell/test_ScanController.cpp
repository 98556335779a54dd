// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uRookwell.h"
#include "catalogue/uScanPipeline.h"
#include "shell/uScanController.h"
#include "support/uScriptedEngine.h"
#include "uShellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace rw;

namespace {

// A scan of a folder of scripted engines through the controller alone, with
// what its signals say written down in order.
class ScanControllerTest : public test::TShellEnvironment {
protected:
  // The base environment is set up first and torn down last, so the scan runs wholly inside it.
  void SetUp() override {
    TShellEnvironment::SetUp();
    Engines = {test::MakeScriptedEngine(Root, "alpha", test::BothScript),
               test::MakeScriptedEngine(Root, "beta", test::BothScript)};
    // Sorted because the test compares this list with a sorted copy of the question's list, and
    // vector equality depends on order.
    std::sort(Engines.begin(), Engines.end());
    Catalogue.SetRootDirectory(Root.Path());
    Controller.SetRookwell(&Catalogue);
    using C = TScanController;
    QObject::connect(&Controller, &C::Started, [this] { Heard.push_back("started"); });
    QObject::connect(&Controller, &C::StageStarted, [this](TScanStage AStage, size_t) {
      // Indexed by the stage's numeric value, so the order and number of these names must follow
      // TScanStage.
      const char *const Names[] = {"list", "exe info", "probe", "wine"};
      Heard.push_back(std::string("stage ") + Names[size_t(AStage)]);
    });
    QObject::connect(&Controller, &C::CatalogueChanged, [this] { Heard.push_back("changed"); });
    QObject::connect(&Controller, &C::ProbeQuestion,
                     [this](unsigned AQuestion, const std::string &ARoot,
                            const std::vector<std::string> &AEngines, bool ASystemFolder) {
                       // Noted before the answer is given, since answering or cancelling inside
                       // OnQuestion may already bring further signals.
                       Heard.push_back("question");
                       Asked.push_back({ARoot, AEngines, ASystemFolder});
                       OnQuestion(AQuestion);
                     });
    QObject::connect(&Controller, &C::Finished,
                     [this](bool AProbeDeclined, const std::exception_ptr &AError) {
                       Heard.push_back(AProbeDeclined ? "finished, declined" : "finished");
                       EXPECT_FALSE(AError);
                       EXPECT_FALSE(Controller.Running()) << "over when it says so";
                     });
  }

  void TearDown() override {
    // Heard, Asked and OnQuestion are declared after Controller and so destroyed before it.
    // Stopping here ends the scan while everything its signal handlers use still exists.
    Controller.Stop();
    TShellEnvironment::TearDown();
  }

  // Clears Heard but not Asked, so questions add up over the scans of one test. A failed ASSERT
  // leaves only this method and the calling test goes on.
  void Scan() {
    Heard.clear();
    ASSERT_TRUE(Controller.Start({}));
    EXPECT_TRUE(Controller.Running());
    EXPECT_FALSE(Controller.Start({})) << "one scan at a time";
    ASSERT_TRUE(test::WaitUntil([this] { return !Controller.Running(); }, 120000));
  }

  // The position of the first AWhat heard, or npos.
  size_t Position(const std::string &AWhat) const {
    auto At = std::find(Heard.begin(), Heard.end(), AWhat);
    // npos is the largest size_t. In a check that A comes before B, a missing A fails but a
    // missing B passes: 3 < npos holds.
    return At == Heard.end() ? std::string::npos : size_t(At - Heard.begin());
  }

  bool Probed(const std::string &APath) const {
    for (const auto &Engine : Catalogue.Engines())
      if (Engine->FileName() == APath)
        return !Engine->SupportedProtocols().Empty();
    // An engine the catalogue does not hold counts as not probed, just like one without protocols.
    return false;
  }

  struct TQuestion {
    std::string Root;
    std::vector<std::string> Engines;
    bool SystemFolder;
  };
  test::TTempDir Root;
  std::vector<std::string> Engines;
  TRookwell Catalogue;
  TScanController Controller;
  // Says yes unless a test puts its own handler here before it scans.
  std::function<void(unsigned)> OnQuestion = [this](unsigned AQuestion) {
    Controller.AnswerProbe(AQuestion, true);
  };
  std::vector<std::string> Heard;
  std::vector<TQuestion> Asked;
};

} // namespace

// Started first and Finished last; the listing and the reading before the
// question, the probe only after its yes; the catalogue hears of every part.
TEST_F(ScanControllerTest, SignalsInOrderAndTheQuestionBeforeTheProbe) {
  Scan();
  ASSERT_FALSE(Heard.empty());
  EXPECT_EQ(Heard.front(), "started");
  EXPECT_EQ(Heard.back(), "finished");
  EXPECT_EQ(std::count(Heard.begin(), Heard.end(), "question"), 1);
  EXPECT_LT(Position("stage list"), Position("stage exe info"));
  EXPECT_LT(Position("question"), Position("stage probe"));
  // The comparison above would also pass if the probe had never started, so its presence is
  // checked separately.
  EXPECT_NE(Position("stage probe"), std::string::npos);
  EXPECT_LT(Position("changed"), Position("finished"));
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Root, Root.Path());
  std::vector<std::string> Listed = Asked[0].Engines;
  std::sort(Listed.begin(), Listed.end());
  EXPECT_EQ(Listed, Engines);
  EXPECT_FALSE(Asked[0].SystemFolder);
  ASSERT_EQ(Catalogue.Engines().size(), 2u);
  for (const std::string &Engine : Engines)
    EXPECT_TRUE(Probed(Engine)) << Engine;

  // The yes is remembered: the next scan of the root does not ask.
  EXPECT_EQ(Controller.ConfirmedRoots(), std::vector<std::string>{Root.Path()});
  Scan();
  // Still 1 from the first scan, as Asked is never cleared; a second question would make it 2.
  EXPECT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Heard.back(), "finished");
}

// A no, or a cancel while the question is open, ends the scan before any
// program starts; neither is remembered, nor is an answer that comes late.
TEST_F(ScanControllerTest, ANoOrACancelDuringTheQuestionStartsNothing) {
  unsigned LastQuestion = 0;
  struct TWay {
    const char *How;
    std::function<void(unsigned)> Answer;
  } const Ways[] = {
      {"no", [this](unsigned AQuestion) { Controller.AnswerProbe(AQuestion, false); }},
      {"cancel",
       [this](unsigned) {
         Controller.Cancel();
         // Waits inside the question's handler, so the scan has to end while its question is still
         // unanswered.
         EXPECT_TRUE(test::WaitUntil([this] { return !Controller.Running(); }));
       }},
  };
  for (const TWay &Way : Ways) {
    SCOPED_TRACE(Way.How);
    // Holds references to locals of this test, so no scan may ask through it once the loop is
    // over.
    OnQuestion = [&](unsigned AQuestion) {
      LastQuestion = AQuestion;
      Way.Answer(AQuestion);
    };
    Scan();
    EXPECT_EQ(Heard.back(), "finished, declined");
    EXPECT_EQ(Position("stage probe"), std::string::npos);
    for (const std::string &Engine : Engines)
      EXPECT_FALSE(Probed(Engine)) << Engine;
    EXPECT_TRUE(test::ProcessesBelow(Root.Path()).empty());
    // A yes to a question whose scan has already ended. The empty list below then covers both the
    // refusal and the late answer.
    Controller.AnswerProbe(LastQuestion, true);
    EXPECT_TRUE(Controller.ConfirmedRoots().empty());
  }
  // One question for each way: the second round asked again, so the first round's no was not kept
  // as an answer.
  EXPECT_EQ(Asked.size(), 2u);
}
