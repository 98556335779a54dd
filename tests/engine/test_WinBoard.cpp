// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uEngineExceptions.h"
#include "engine/uUCI.h"
#include "engine/uWinBoard.h"
#include "options/uArgumentKinds.h"
#include "uEngineTestSupport.h"
#include "uMessageText.h"

#include <gtest/gtest.h>

namespace rw {
namespace {

using test::TMemoryLogger;
using test::TProgramLog;
using test::TScriptedConversation;

// Lets a test hand lines to the parser for the feature phase without starting a program, and look
// at the engine after each one.
struct TWinBoardReading {
  TWinBoardReading() {
    Engine.SetLogger(&Traffic);
    Engine.SetParser(std::make_shared<TWinBoardReaderInit>());
  }
  void Read(const std::string &ALine) { Engine.ReadLine(ALine); }

  // Must outlive Engine, which holds a pointer to it; members are destroyed in reverse order of
  // declaration.
  TMemoryLogger Traffic;
  TExternalEngine Engine;
};

using TFeatureRow = test::TArgumentRow;

// The columns are those of the UCI rows. A spin lists its numbers by position: "64 1 512" is value
// 64, then the bounds 1 and 512, and a missing number reads as empty text and fails. A slider
// becomes a spin. Combo choices are separated by "///"; an asterisk marks the default, otherwise
// it is the first choice. Unlike in UCI, the kind must be in lower case, so "-Spin" is refused.
const TFeatureRow FeatureRows[] = {
    {R"(feature option="Hash -spin 64 1 512")", "spin", "Hash", "64", 1, 512},
    // Fairy-Max 5.0b
    {R"(feature option="Resign Threshold -spin 800 200 1200")", "spin", "Resign Threshold", "800",
     200, 1200},
    {R"(feature option="Dummy Slider Example -slider 20 0 100")", "spin", "Dummy Slider Example",
     "20", 0, 100},
    {R"(feature option="Resign -check 0")", "check", "Resign", "false"},
    {R"(feature option="Ponder -check 1")", "check", "Ponder", "true"},
    {R"(feature option="Ini File -file /usr/share/games/fairymax/fmax.ini")", "file", "Ini File",
     "/usr/share/games/fairymax/fmax.ini"},
    {R"(feature option="Book File -file my book.bin")", "file", "Book File", "my"},
    {R"(feature option="Dummy Path Example -path .")", "path", "Dummy Path Example", "."},
    {R"(feature option="Dummy String Example -string happy birthday!")", "string",
     "Dummy String Example", "happy"},
    {R"(feature option="Clear Hash -button")", "button", "Clear Hash", ""},
    {R"(feature option="Makruk rules -combo makruk /// Cambodian /// Ai-wok")",
     "combo",
     "Makruk rules",
     "makruk",
     0,
     0,
     {"makruk", "Cambodian", "Ai-wok"}},
    {R"(feature option="Style -combo Solid /// *Normal /// Risky")",
     "combo",
     "Style",
     "Normal",
     0,
     0,
     {"Solid", "Normal", "Risky"}},
    {R"(feature option="Opening -combo Main line /// *Side lines")",
     "combo",
     "Opening",
     "Side lines",
     0,
     0,
     {"Main line", "Side lines"}},
    {R"(feature option="Hash -Spin 64 1 512")",
     "",
     "",
     "",
     0,
     0,
     {},
     "Parse: 'button', 'check', 'combo', 'file', 'path', 'slider', 'spin' or 'string' expected "
     "but token 'Spin' found."},
    {R"(feature option="Hash -spin 64k 1 512")",
     "",
     "",
     "",
     0,
     0,
     {},
     "'64k' is not a valid integer value"},
    {R"(feature option="Hash -spin 64 1")",
     "",
     "",
     "",
     0,
     0,
     {},
     "'' is not a valid integer value"},
};

class WinBoardFeatureLine : public ::testing::TestWithParam<TFeatureRow> {};

// A new parser for each row keeps the rows independent of each other.
TEST_P(WinBoardFeatureLine, BecomesAnArgument) {
  TWinBoardReaderInit Parser;
  test::ExpectArgumentLine(Parser, GetParam());
}

// The rows run as separate tests, so one refused feature does not hide the results of the others.
INSTANTIATE_TEST_SUITE_P(EngineOutput, WinBoardFeatureLine, ::testing::ValuesIn(FeatureRows),
                         test::ArgumentRowName);

// One line can carry several features, and each has its own meaning or none: ping and setboard are
// accepted silently. "done" knows two values: 0 asks for more time, 1 ends the phase, and 2 is
// ignored. A bad option raises an error that also costs the pairs after it, here the name "lost"
// and done=1.
TEST(WinBoardReaderInit, SaysWhatEachLineMeans) {
  test::ExpectMeanings(
      [] { return std::make_shared<TWinBoardReaderInit>(); },
      {
          // Fairy-Max 5.0b
          {"tellics say     Fairy-Max 5.0b", {}},
          {R"(feature myname="Fairy-Max 5.0b by H.G. Muller")",
           {"name Fairy-Max 5.0b by H.G. Muller"}},
          {"feature variants=\"normal,nocastle\" ping=1 setboard=0", {"variants normal nocastle"}},
          // GNU Chess 6.2.7 asks for time before its slow start.
          {"feature done=0", {"more time"}},
          {"feature setboard=1 analyze=1 ping=1 draw=0 sigint=0 myname=\"GNU Chess 6.2.7\" "
           "done=1",
           {"name GNU Chess 6.2.7", "switch to XBoard search", "ready"}},
          // Crafty-like engines name many features on one line.
          {"feature ping=1 setboard=1 san=0 time=1 draw=1 sigint=0 sigterm=0 reuse=1 analyze=1 "
           "colors=0 smp=1 memory=1 memory=0",
           {"feature smp", "feature memory"}},
          {"feature done=2", {}},
          {R"(feature option="Hash -Spin 64 1 512" myname="lost" done=1)",
           {"error Parse: 'button', 'check', 'combo', 'file', 'path', 'slider', 'spin' or "
            "'string' expected but token 'Spin' found."}},
          {"Illegal move: protover", {}},
      });
}

// Variants arrive as one text and are split at the commas. No line here has done=1, so the engine
// stays unready however much it has already told about itself.
TEST(WinBoardReaderInit, ReadsNameAndVariants) {
  TWinBoardReading Reading;
  Reading.Read("tellics say     Fairy-Max 5.0b");
  Reading.Read(R"(feature myname="Fairy-Max 5.0b by H.G. Muller")");
  Reading.Read("feature variants=\"normal,wildcastle,nocastle\" ping=1 setboard=0");
  Reading.Read("feature memory=1 smp=1");
  EXPECT_EQ(Reading.Engine.Title(), "Fairy-Max 5.0b by H.G. Muller");
  EXPECT_EQ(Reading.Engine.Variants(),
            (std::vector<std::string>{"normal", "wildcastle", "nocastle"}));
  EXPECT_EQ(Reading.Engine.Features(), (std::vector<std::string>{"memory", "smp"}));
  EXPECT_EQ(Reading.Engine.Options()->DefinedCount(), 0) << "the engine offered no option";
  EXPECT_FALSE(Reading.Engine.IsReady());
}

// Pairs are handled from left to right. Since done=1 stands last, the option and the name are in
// place before the engine becomes ready and the parser is exchanged.
TEST(WinBoardReaderInit, DoneOneEndsTheInitialisation) {
  TWinBoardReading Reading;
  Reading.Read("feature setboard=0 xedit=1 ping=1 done=0");
  EXPECT_FALSE(Reading.Engine.IsReady());
  Reading.Read(R"(feature option="Hash -spin 64 1 512" myname="XB" done=1)");
  EXPECT_TRUE(Reading.Engine.IsReady());
  EXPECT_EQ(Reading.Engine.Title(), "XB") << "the pairs before done=1 are handled first";
  EXPECT_EQ(Reading.Engine.Options()->DefinedCount(), 1);
  // The search parser has taken over, so a further feature line would now count as an unknown
  // command.
  EXPECT_NE(dynamic_cast<TWinBoardParser *>(Reading.Engine.Parser()), nullptr);
}

TEST(WinBoardReaderInit, ABadOptionLosesTheRestOfItsLine) {
  TWinBoardReading Reading;
  // The error in the option ends the reading of the line, and done=1 behind it is never seen.
  Reading.Read(R"(feature option="Hash -Spin 64 1 512" done=1)");
  EXPECT_FALSE(Reading.Engine.IsReady());
  EXPECT_NE(Reading.Engine.ProtocolError(), "");
  // The second blank becomes part of the feature's name, which then no longer matches "done".
  Reading.Read("feature  done=1");
  EXPECT_FALSE(Reading.Engine.IsReady()) << "the name begins with a blank";
  // The earlier error does not block the parser: a correct done=1 on a later line still completes
  // the initialisation.
  Reading.Read("feature done=1");
  EXPECT_TRUE(Reading.Engine.IsReady());
}

struct TWinBoardSearch {
  // "move" stops the clock when it ends the search, so one must be running before any line is
  // read.
  TWinBoardSearch() {
    Engine.SetParser(std::make_shared<TWinBoardParser>());
    Engine.AnalysisInfo().Clear();
    Engine.AnalysisInfo().RestartClock();
  }
  void Read(const std::string &ALine) { Engine.ReadLine(ALine); }
  TAnalysisInfo &Info() { return Engine.AnalysisInfo(); }

  // Comes before Engine so that it outlives it and catches its warnings from the start.
  TProgramLog ProgramLog;
  TExternalEngine Engine;
};

// Thinking output is read by position. In "9 156 1084 48000 Nf3" the depth is 9, the score 156 and
// the node count 48000; the third number is not reported. A "." or "&" attached to the depth is
// dropped. The format has no word for a bound, so the bound stays none. Comment lines starting
// with "#" and draw offers pass silently.
TEST(WinBoardParser, SaysWhatEachLineMeans) {
  test::ExpectMeanings(
      [] { return std::make_shared<TWinBoardParser>(); },
      {
          // Thinking output must start with its depth: a leading blank loses the line.
          {"  4    +13      0        235 e2e4 e7e5", {"warning Unknown command ''"}},
          {"move e2e4", {"bestmove e2e4"}},
          // GNU Chess 6.2.7
          {"9 156 1084 48000 Nf3 Nc6 Nc3",
           {"info depth 9 nodes 48000 score 156 none pv [Nf3] [Nc6] [Nc3]"}},
          {"10. -35 1200 99000 e2e4", {"info depth 10 nodes 99000 score -35 none pv [e2e4]"}},
          {"10& -35 1200 99000 e2e4", {"info depth 10 nodes 99000 score -35 none pv [e2e4]"}},
          {"# times @ 2118132619: real=0 cpu=0", {}},
          {"offer draw", {}},
          {"Hint: e7e5", {"warning Unknown command 'Hint:'"}},
          {"Error (unknown command): ?", {"warning Unknown command 'Error'"}},
          {"feature done=1", {"warning Unknown command 'feature'"}},
      });
}

TEST(WinBoardParser, ReadsThinkingOutput) {
  TWinBoardSearch Search;
  Search.Read("9 156 1084 48000 Nf3 Nc6 Nc3");
  EXPECT_EQ(Search.Info().Depth(), 9);
  EXPECT_EQ(Search.Info().Nodes(), 48000u);
  ASSERT_EQ(Search.Info().AnalysisCount(), 1);
  const TAnalysis &Entry = *Search.Info().GetAnalysis(0);
  EXPECT_EQ(Entry.Status.Score, 156);
  EXPECT_EQ(Entry.Status.ScoreBound, TScoreBound::sbNone);
  // The order is the reverse of the UCI parser's, where the depth is applied after the entry and
  // the entry shows 0.
  EXPECT_EQ(Entry.Depth, 9) << "the depth is set before the entry";
  EXPECT_EQ(Entry.Moves, (std::vector<std::string>{"Nf3", "Nc6", "Nc3"}));
  EXPECT_EQ(Search.Info().BestMove(), "Nf3");
  // Thinking output alone does not end a search; the clock runs on until "move" arrives.
  EXPECT_TRUE(Search.Info().IsClockRunning());

  // Both spellings of depth 10 go to the same search. Entries add up there, so the newest one is
  // checked and not entry 0.
  for (const char *Line : {"10. -35 1200 99000 e2e4", "10& -35 1200 99000 e2e4"}) {
    Search.Read(Line);
    EXPECT_EQ(Search.Info().Depth(), 10) << Line;
    EXPECT_EQ(Search.Info().LastAnalysis()->Status.Score, -35) << Line;
  }
  EXPECT_FALSE(Search.ProgramLog.Holds("Unknown"));
}

// The first two lines must neither stop the clock nor set a move, so that only "move" is left to
// do both.
TEST(WinBoardParser, MoveEndsTheSearch) {
  TWinBoardSearch Search;
  Search.Read("offer draw");
  Search.Read("# times @ 2118132619: real=0 cpu=0");
  EXPECT_TRUE(Search.Info().IsClockRunning());
  EXPECT_EQ(Search.Info().BestMove(), "");
  Search.Read("move e2e4");
  EXPECT_EQ(Search.Info().BestMove(), "e2e4");
  EXPECT_FALSE(Search.Info().IsClockRunning());
  EXPECT_FALSE(Search.ProgramLog.Holds("Unknown"));
}

// An unknown line gives one warning with its first word and the rest is skipped, whereas the UCI
// parser goes on word by word. Four lines therefore give 4 warnings. The last one would be
// thinking output but for its leading blank, which makes the first word empty.
TEST(WinBoardParser, WarnsOnceForAnUnknownLine) {
  TWinBoardSearch Search;
  Search.Read("Hint: e7e5");
  Search.Read("Error (unknown command): ?");
  Search.Read("feature done=1");
  Search.Read(" 1 12 0 21 e2e4");
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command 'Hint:'"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command 'Error'"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command 'feature'"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command ''"));
  EXPECT_EQ(Search.ProgramLog.Count("Unknown command"), 4u);
  EXPECT_EQ(Search.Info().AnalysisCount(), 0);
}

class WinBoardWriterTest : public ::testing::Test {
protected:
  // The script never answers, so the traffic log shows the writer's commands alone and no test may
  // wait for a reply.
  WinBoardWriterTest() : Conversation("silent", "# answers nothing\n") {}
  void SetUp() override {
    Engine().Initialize();
    Engine().InitializeXBoard();
    EXPECT_EQ(Conversation.Traffic.Sent(), (std::vector<std::string>{"xboard", "protover 2"}));
  }
  TExternalEngine &Engine() { return Conversation.Engine; }
  // Returns the commands the action has added to the log, found by comparing the count before and
  // after. An exception from the action is not caught.
  template <class F> std::vector<std::string> Sent(F AAction) {
    const size_t Before = Conversation.Traffic.Sent().size();
    AAction();
    const auto All = Conversation.Traffic.Sent();
    return {All.begin() + static_cast<ptrdiff_t>(Before), All.end()};
  }

  TScriptedConversation Conversation;
};

TEST_F(WinBoardWriterTest, SearchesUnderTheLevels) {
  auto Level = std::make_unique<TMaximalDepthLevel>();
  // Taken before the level is moved into the manager. The object stays where it is, so the depth
  // can still be changed through this reference.
  TMaximalDepthLevel &Depth = *Level;
  Depth.SetValue(1);
  Engine().LevelManager().SetMyLevel(std::move(Level));
  EXPECT_EQ(Sent([&] { Engine().SetStartPos(); }), std::vector<std::string>{"new"});
  // The limit goes out before "go", and again with every Start, so a changed depth takes effect in
  // the next search.
  EXPECT_EQ(Sent([&] { Engine().Start(); }), (std::vector<std::string>{"sd 1", "go"}));
  EXPECT_EQ(Sent([&] { Engine().Stop(); }), std::vector<std::string>{"?"});
  Depth.SetValue(2);
  EXPECT_EQ(Sent([&] { Engine().Start(); }), (std::vector<std::string>{"sd 2", "go"}));
  EXPECT_EQ(Sent([&] { Engine().Stop(); }), std::vector<std::string>{"?"});

  // Infinite analysis replaces both the limit and "go" by a single command, and it has its own way
  // to end: "exit" instead of "?".
  Engine().LevelManager().SetInfiniteAnalysis(true);
  EXPECT_EQ(Sent([&] { Engine().Start(); }), std::vector<std::string>{"analyze"});
  EXPECT_EQ(Sent([&] { Engine().Stop(); }), std::vector<std::string>{"exit"});
  // Starts the clock without a Start, so that Stop has something to stop. The infinite flag is
  // still on, yet "?" is sent: what counts is whether an analysis was begun, not the flag.
  Engine().AnalysisInfo().RestartClock();
  EXPECT_EQ(Sent([&] { Engine().Stop(); }), std::vector<std::string>{"?"});
}

// Unlike the UCI writer, which collects moves until Start, this one sends the position and each
// move immediately, one "usermove" per move. A new game needs a single command and also clears the
// stored position and gives the turn back to side 0.
TEST_F(WinBoardWriterTest, SendsPositionsAndMoves) {
  const std::string Fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  EXPECT_EQ(Sent([&] { Engine().SetPositionFromString(Fen); }),
            std::vector<std::string>{"setboard " + Fen});
  EXPECT_EQ(Engine().SideToMove(), 1);
  EXPECT_EQ(Engine().AnalysisInfo().StartPosition(), Fen);
  EXPECT_EQ(Sent([&] { Engine().DoMoves("e7e5 g1f3"); }),
            (std::vector<std::string>{"usermove e7e5", "usermove g1f3"}));
  EXPECT_EQ(Sent([&] { Engine().NewGame(); }), std::vector<std::string>{"new"});
  EXPECT_EQ(Engine().AnalysisInfo().StartPosition(), "");
  EXPECT_EQ(Engine().SideToMove(), 0);
}

TEST_F(WinBoardWriterTest, RefusesALevelItCannotExpress) {
  // Overrides just the text, which leaves the writer no known limit to translate.
  class TNodeLevel : public TCustomLevel {
    std::string GetAsString() const override { return "Nodes"; }
  };
  Engine().LevelManager().SetMyLevel(std::make_unique<TNodeLevel>());
  EXPECT_THROW(Engine().Start(), ENotSupportedException);
  // The level is refused before any command goes out, so the last one is still from SetUp. The UCI
  // writer has sent its position by then.
  EXPECT_EQ(Conversation.Traffic.Sent().back(), "protover 2") << "nothing sent";
}

} // namespace
} // namespace rw
