// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uEngineExceptions.h"
#include "engine/uUCI.h"
#include "options/uArgumentKinds.h"
#include "uEngineTestSupport.h"
#include "uMessageText.h"

#include <gtest/gtest.h>

namespace rw {
namespace {

using test::TMemoryLogger;
using test::TProgramLog;
using test::TScriptedConversation;

// A conversation without a process whose reader-init parser reads lines
// handed to it directly, as the reader thread would.
struct TUCIReading {
  // No engine program is started here. The logger and the parser are all that ReadLine needs, so a
  // test can check the engine's state straight after each line.
  TUCIReading() {
    Engine.SetLogger(&Traffic);
    Engine.SetParser(std::make_shared<TUCIReaderInit>());
  }
  void Read(const std::string &ALine) { Engine.ReadLine(ALine); }
  TCustomArgument *Option(const std::string &AName) {
    return Engine.Options()->FindByString(AName);
  }

  // Declared before Engine and so destroyed after it, because the engine is handed a pointer to
  // this logger.
  TMemoryLogger Traffic;
  TExternalEngine Engine;
};

// One option line as engines print it, and the argument it must give, or the
// error it must raise.
using TOptionRow = test::TArgumentRow;

// A row holds the line, then the argument's kind, name, value as text, bounds and choices, and
// last the error text. A row that must fail leaves the middle columns empty. A combo value takes
// its spelling from the list, so "default normal" gives "Normal", and the default may come before
// or after the choices. A choice is cut at " var" even inside a longer word: "var Fast variant"
// ends the choice at "Fast" and then fails on "variant".
const TOptionRow OptionRows[] = {
    // Stockfish 15.1
    {"option name Threads type spin default 1 min 1 max 1024", "spin", "Threads", "1", 1, 1024},
    {"option name Hash type spin default 16 min 1 max 33554432", "spin", "Hash", "16", 1, 33554432},
    {"option name Clear Hash type button", "button", "Clear Hash", ""},
    {"option name Ponder type check default false", "check", "Ponder", "false"},
    {"option name Syzygy50MoveRule type check default true", "check", "Syzygy50MoveRule", "true"},
    {"option name Debug Log File type string default ", "string", "Debug Log File", ""},
    {"option name SyzygyPath type string default <empty>", "string", "SyzygyPath", "<empty>"},
    {"option name EvalFile type string default nn-ad9b42354671.nnue", "string", "EvalFile",
     "nn-ad9b42354671.nnue"},
    // The bounds in any order; missing bounds keep the interval's own.
    {"option name Hash type spin max 512 min 1 default 16", "spin", "Hash", "16", 1, 512},
    {"option name Hash type spin min 1 max 512 default 16", "spin", "Hash", "16", 1, 512},
    {"option name Contempt type spin default -20", "spin", "Contempt", "-20", INT64_MIN, INT64_MAX},
    {"option name Hash type Spin default 8 min 1 max 64", "spin", "Hash", "8", 1, 64},
    {"option name Hash type SPIN default 8 min 1 max 64", "spin", "Hash", "8", 1, 64},
    // Only "false" and "0" are off, in any letter case.
    {"option name OwnBook type check default FALSE", "check", "OwnBook", "false"},
    {"option name OwnBook type check default 0", "check", "OwnBook", "false"},
    {"option name OwnBook type check default", "check", "OwnBook", "true"},
    {"option name OwnBook type check default yes", "check", "OwnBook", "true"},
    {"option name Style type combo default Normal var Solid var Normal var Risky",
     "combo",
     "Style",
     "Normal",
     0,
     0,
     {"Solid", "Normal", "Risky"}},
    {"option name Style type combo var Solid var Normal default normal",
     "combo",
     "Style",
     "Normal",
     0,
     0,
     {"Solid", "Normal"}},
    // Fairy-Stockfish announces its variants this way.
    {"option name UCI_Variant type combo default chess var chess var atomic var 3check",
     "combo",
     "UCI_Variant",
     "chess",
     0,
     0,
     {"chess", "atomic", "3check"}},
    {"option name Opening Book type combo default Human Book var Human Book var Computer",
     "combo",
     "Opening Book",
     "Human Book",
     0,
     0,
     {"Human Book", "Computer"}},
    {"option name Slow Mover type spin default 100 min 10 max 1000", "spin", "Slow Mover", "100",
     10, 1000},
    // A name is cut at " type", so this one fails on the word after it.
    {"option name Piece type Value type spin default 1",
     "",
     "",
     "",
     0,
     0,
     {},
     "Parse: 'button', 'check', 'combo', 'spin' or 'string' expected but token 'value' found."},
    {"option name Style type slider default 1",
     "",
     "",
     "",
     0,
     0,
     {},
     "Parse: 'button', 'check', 'combo', 'spin' or 'string' expected but token 'slider' found."},
    {"option name Mode type combo default Normal var Fast variant var Normal",
     "",
     "",
     "",
     0,
     0,
     {},
     "Parse: 'default' or 'var' expected but token 'variant' found."},
    {"option name Style type combo default Wild var Solid var Risky",
     "",
     "",
     "",
     0,
     0,
     {},
     "Invalid argument 'Style' value,  'Solid' or 'Risky' expected but token 'Wild' found."},
    {"option name Hash type spin default 16 step 2",
     "",
     "",
     "",
     0,
     0,
     {},
     "Parse: 'default', 'max' or 'min' expected but token 'step' found."},
    {"option name Hash type spin default 16MB min 1 max 512",
     "",
     "",
     "",
     0,
     0,
     {},
     "'16MB' is not a valid integer value"},
};

// Empty because a row brings everything its test needs; the class only gives the parameterised
// tests their name and row type.
class UCIOptionLine : public ::testing::TestWithParam<TOptionRow> {};

// Each row gets a parser of its own, so a refused line can't influence the row that follows.
TEST_P(UCIOptionLine, BecomesAnArgument) {
  TUCIReaderInit Parser;
  test::ExpectArgumentLine(Parser, GetParam());
}

// GoogleTest wants a distinct name for each row, built from letters, digits and underscores.
// Several rows share an option name such as Hash, so the option name alone would not do.
INSTANTIATE_TEST_SUITE_P(EngineOutput, UCIOptionLine, ::testing::ValuesIn(OptionRows),
                         test::ArgumentRowName);

// An empty list means that the line is accepted without any effect, as for the banner, the blank
// line and "id version". "id name" with nothing after it still reports a name, an empty one. For
// "uciok" the order counts: the switch to the search parser comes before the engine is reported
// ready.
TEST(UCIReaderInit, SaysWhatEachLineMeans) {
  test::ExpectMeanings(
      [] { return std::make_shared<TUCIReaderInit>(); },
      {
          // Stockfish 15.1 prints its banner before it reads "uci".
          {"Stockfish 15.1 by the Stockfish developers (see AUTHORS file)", {}},
          {"id name Stockfish 15.1", {"name Stockfish 15.1"}},
          {"id author the Stockfish developers (see AUTHORS file)",
           {"author the Stockfish developers (see AUTHORS file)"}},
          {"id name", {"name "}},
          {"id version 3", {}},
          {"", {}},
          {"option name Threads type spin default 1 min 1 max 1024", {"option Threads = 1"}},
          {"uciok", {"switch to UCI search", "ready"}},
          // toga2 may answer "isready" before "uciok".
          {"readyok", {"readyok"}},
          {"info string NNUE evaluation using nn-ad9b42354671.nnue enabled", {}},
          {"option name Style type slider",
           {"error Parse: 'button', 'check', 'combo', 'spin' or 'string' expected but token "
            "'slider' found."}},
      });
}

// Runs a whole initialisation through one engine, with a faulty option placed between two good
// ones to show that an error costs no more than its own line.
TEST(UCIReaderInit, ReadsNameAuthorAndOptionsUntilUciok) {
  TUCIReading Reading;
  Reading.Read("Stockfish 15.1 by the Stockfish developers (see AUTHORS file)");
  Reading.Read("id name Stockfish 15.1 dev");
  Reading.Read("id author the Stockfish developers (see AUTHORS file)");
  Reading.Read("id version 3");
  Reading.Read("");
  Reading.Read("option name Hash type spin default 16 min 1 max 512");
  Reading.Read("option name Style type slider");
  Reading.Read("option name Ponder type check default false");
  // None of the lines so far may make the engine ready, neither the valid options nor the refused
  // one; that is left to "uciok".
  EXPECT_FALSE(Reading.Engine.IsReady());
  EXPECT_NE(dynamic_cast<TUCIReaderInit *>(Reading.Engine.Parser()), nullptr);

  // This one line changes two things: the engine becomes ready, and the parser that read the line
  // is replaced by the search parser. Lines read from here on are understood differently, so
  // options must arrive before it.
  Reading.Read("uciok");
  EXPECT_TRUE(Reading.Engine.IsReady());
  EXPECT_NE(dynamic_cast<TUCIParser *>(Reading.Engine.Parser()), nullptr);
  EXPECT_EQ(Reading.Engine.Title(), "Stockfish 15.1 dev");
  EXPECT_EQ(Reading.Engine.Author(), "the Stockfish developers (see AUTHORS file)");
  // Hash and Ponder count, the slider does not. The assertion stops the test here on a wrong
  // count, since the next line reads the second option by index.
  ASSERT_EQ(Reading.Engine.Options()->DefinedCount(), 2) << "the slider is refused, not the rest";
  // Options keep the order in which they were announced and are indexed from 0: Hash is 0 and
  // Ponder is 1, with no gap left by the refused slider.
  EXPECT_EQ(Reading.Engine.Options()->Get(1).Shortcut(), "Ponder");
  // The error is recorded and logged in the traffic log.
  const std::string Error =
      "Parse: 'button', 'check', 'combo', 'spin' or 'string' expected but token 'slider' found.";
  // The parser's exception does not leave ReadLine. Its text is kept on the engine, and the good
  // option and "uciok" that came later have not erased it.
  EXPECT_EQ(Reading.Engine.ProtocolError(), Error);
  // Held in a local so that both iterators of the search below belong to the same container.
  const auto Entries = Reading.Traffic.Entries();
  EXPECT_NE(
      std::find(Entries.begin(), Entries.end(), std::make_pair(Error, TMessageLevel::mlFatalError)),
      Entries.end());
}

// A search parser with a running search clock, as after Start.
struct TUCISearch {
  // The clock has to run because "bestmove" stops it, and stopping a clock that was never started
  // ends in the error "Stopwatch is not started."
  TUCISearch() {
    Engine.SetParser(std::make_shared<TUCIParser>());
    Engine.AnalysisInfo().Clear();
    Engine.AnalysisInfo().RestartClock();
  }
  void Read(const std::string &ALine) { Engine.ReadLine(ALine); }
  TAnalysisInfo &Info() { return Engine.AnalysisInfo(); }

  // Declared before Engine, so the log is already collecting when the engine is built and still
  // there when it is destroyed.
  TProgramLog ProgramLog;
  TExternalEngine Engine;
};

// Mate scores count down from 32767: mate in 3 is 32767 - 3 = 32764, and mate in -2 is -32767 + 2
// = -32765. Known fields that are not used, such as nps or currmove, leave no trace and no
// warning. Two blanks in a row enclose an empty word, which is why "readyok  readyok" warns about
// ''. "id" is an unknown command here, as it belongs to the initialisation.
TEST(UCIParser, SaysWhatEachLineMeans) {
  test::ExpectMeanings(
      [] { return std::make_shared<TUCIParser>(); },
      {
          // Stockfish 15.1
          {"info string NNUE evaluation using nn-ad9b42354671.nnue enabled", {"info"}},
          {"info depth 1 seldepth 1 multipv 1 score cp 18 nodes 20 nps 20000 hashfull 7 tbhits 0 "
           "time 1 pv e2e4",
           {"info depth-last 1 seldepth 1 nodes 20 hashfull 7 score 18 exact pv [e2e4]"}},
          {"info depth 20 seldepth 27 multipv 1 score cp -35 upperbound nodes 1234567 nps 1500000 "
           "hashfull 512 tbhits 0 time 823 pv d7d5 c2c4",
           {"info depth-last 20 seldepth 27 nodes 1234567 hashfull 512 score -35 upper pv [d7d5] "
            "[c2c4]"}},
          {"info depth 2 currmove d2d4 currmovenumber 1", {"info depth-last 2"}},
          {"info depth 5 score mate 3 pv e2e4", {"info depth-last 5 score 32764 exact pv [e2e4]"}},
          {"info depth 5 score mate -2 pv e2e4",
           {"info depth-last 5 score -32765 exact pv [e2e4]"}},
          {"bestmove e2e4 ponder e7e5", {"bestmove e2e4"}},
          {"bestmove (none)", {"bestmove (none)"}},
          // Fruit and Toga print a line of their own after the search.
          {"info refutation d1h5 g6h5", {"info"}},
          // Each field on its own: a bad number reads as 0, the rest is kept.
          {"info depth 7 score cp x7 nodes 1234 frobs pv d2d4",
           {"warning Unknown info 'x7'", "warning Unknown info 'frobs'",
            "info depth-last 7 nodes 1234 score 0 exact pv [d2d4]"}},
          {"info depth 3 pv", {"info depth-last 3 score 0 none pv []"}},
          {"readyok", {"readyok"}},
          {"readyok  readyok", {"readyok", "warning Unknown command ''", "readyok"}},
          {"id name Late",
           {"warning Unknown command 'id'", "warning Unknown command 'name'",
            "warning Unknown command 'Late'"}},
          {"Experimental build, do not distribute", {}},
          {"EgbbProbe 4.1 by Daniel Shawul", {}},
          {"Nodes", {}},
      });
}

// Shows the order in which one line takes effect. The entry is recorded first, with its selective
// depth of 7, and the new depth 5 is applied to the search afterwards. That is why the entry's own
// depth is 0 and the search's selective depth is back at 0.
TEST(UCIParser, ReadsAnInfoLine) {
  TUCISearch Search;
  Search.Read("info depth 5 seldepth 7 score mate 3 nodes 900 pv e2e4 e7e5");
  // Stops the test if no entry was recorded, because the next line dereferences entry 0.
  ASSERT_EQ(Search.Info().AnalysisCount(), 1);
  const TAnalysis &Entry = *Search.Info().GetAnalysis(0);
  EXPECT_EQ(Entry.Status.Score, 32767 - 3);
  EXPECT_EQ(Entry.Status.ScoreBound, TScoreBound::sbExact);
  EXPECT_EQ(Entry.Moves, (std::vector<std::string>{"e2e4", "e7e5"}));
  EXPECT_EQ(Entry.Nodes, 900u);
  EXPECT_EQ(Entry.SelDepth, 7);
  EXPECT_EQ(Entry.Depth, 0) << "the depth is applied after the line";
  EXPECT_EQ(Search.Info().Depth(), 5);
  EXPECT_EQ(Search.Info().SelDepth(), 0) << "a new depth clears the selective depth";
  EXPECT_EQ(Search.Info().BestMove(), "e2e4");
  EXPECT_FALSE(Search.ProgramLog.Holds("Unknown"));
}

// The node count of the line that opens a depth is what the depth before
// cost, wherever the line names the depth.
TEST(UCIParser, ANewDepthIsChargedWithTheNodesOfItsFirstLine) {
  TUCISearch Search;
  Search.Read("info depth 1 seldepth 1 nodes 20 pv e2e4");
  Search.Read("info depth 2 seldepth 3 nodes 60 pv e2e4 e7e5");
  EXPECT_EQ(Search.Info().Depth(), 2);
  // The second line opens depth 2 with 60 nodes and depth 1 was opened at 20, so 60 - 20 = 40
  // nodes are charged. The 20 from the step before move on to LastDepthNodes.
  EXPECT_EQ(Search.Info().DepthNodes(), 40u);
  EXPECT_EQ(Search.Info().LastDepthNodes(), 20u);
}

// Every line ends in "pv a" because it is the pv field that records an entry; without it there
// would be no score to look at. "mate 0" counts as a mate for the side to move and gives the full
// 32767. 70000 does not fit 16 bits and wraps to 70000 - 65536 = 4464. A score of an unknown kind
// reads as an exact 0, and a bound is kept even when no score comes with it.
TEST(UCIParser, ReadsScoresAndBounds) {
  const struct {
    const char *Line;
    int16_t Score;
    TScoreBound Bound;
  } Cases[] = {
      {"info score mate -2 pv a", -32767 + 2, TScoreBound::sbExact},
      {"info score mate 0 pv a", 32767, TScoreBound::sbExact},
      {"info score cp -35 upperbound pv a", -35, TScoreBound::sbUpper},
      {"info score cp 20 lowerbound pv a", 20, TScoreBound::sbLower},
      {"info score cp 70000 pv a", static_cast<int16_t>(70000), TScoreBound::sbExact},
      {"info score wdl 300 pv a", 0, TScoreBound::sbExact},
      {"info lowerbound pv a", 0, TScoreBound::sbLower},
      {"info pv a", 0, TScoreBound::sbNone},
  };
  for (const auto &Case : Cases) {
    // A new search for each case, so that entry 0 is the one made by this line.
    TUCISearch Search;
    Search.Read(Case.Line);
    ASSERT_EQ(Search.Info().AnalysisCount(), 1) << Case.Line;
    EXPECT_EQ(Search.Info().GetAnalysis(0)->Status.Score, Case.Score) << Case.Line;
    EXPECT_EQ(Search.Info().GetAnalysis(0)->Status.ScoreBound, Case.Bound) << Case.Line;
  }
}

// Real output mixes fields that are used with many that are not, and the unused ones must pass in
// silence, or each search would flood the program log with warnings.
TEST(UCIParser, ReadsStockfishOutputWithoutWarnings) {
  TUCISearch Search;
  Search.Read("info string NNUE evaluation using nn-ad9b42354671.nnue enabled");
  Search.Read("info depth 1 seldepth 1 multipv 1 score cp 18 nodes 20 nps 20000 hashfull 7 "
              "tbhits 0 time 1 pv e2e4");
  // This line has a depth but no pv. It moves the search on to depth 2 without adding an entry, so
  // the best move and the node count of the line before stay in place.
  Search.Read("info depth 2 currmove d2d4 currmovenumber 1 cpuload 950");
  Search.Read("info refutation d1h5 g6h5 currline x");
  EXPECT_EQ(Search.Info().Nodes(), 20u);
  EXPECT_EQ(Search.Info().HashNew(), 7u);
  // UCI gives hashfull in thousandths, so 7 is read as 7 used out of a total of 1000.
  EXPECT_EQ(Search.Info().HashPos(), 1000u);
  EXPECT_EQ(Search.Info().Depth(), 2);
  EXPECT_EQ(Search.Info().BestMove(), "e2e4");
  EXPECT_EQ(Search.Info().AnalysisCount(), 1);
  EXPECT_FALSE(Search.ProgramLog.Holds("Unknown"));
  EXPECT_EQ(Search.Engine.ProtocolError(), "");
}

// A malformed number reads as 0 and the fields after it are still read.
TEST(UCIParser, OneBadFieldDoesNotLoseTheRest) {
  TUCISearch Search;
  Search.Read("info depth 7 score cp x7 nodes 1234 frobs pv d2d4 d7d5");
  EXPECT_EQ(Search.Info().Depth(), 7);
  EXPECT_EQ(Search.Info().Nodes(), 1234u);
  ASSERT_EQ(Search.Info().AnalysisCount(), 1);
  EXPECT_EQ(Search.Info().GetAnalysis(0)->Status.Score, 0);
  EXPECT_EQ(Search.Info().BestMove(), "d2d4");
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown info 'x7'"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown info 'frobs'"));
  // A bad field in an info line is only worth a warning. In an option line a bad number such as
  // "16MB" is an error instead, and the option is refused.
  EXPECT_EQ(Search.Engine.ProtocolError(), "");
}

// The list of moves is not empty here: it holds one move whose text is empty. Code that counts the
// moves of such an entry gets 1, not 0.
TEST(UCIParser, PvWithoutMovesRecordsOneEmptyMove) {
  TUCISearch Search;
  Search.Read("info depth 3 pv");
  ASSERT_EQ(Search.Info().AnalysisCount(), 1);
  EXPECT_EQ(Search.Info().GetAnalysis(0)->Moves, std::vector<std::string>{""});
}

// The move from "bestmove" replaces d2d4, the first move of the last pv. The ponder move after it
// is skipped without a warning.
TEST(UCIParser, BestMoveEndsTheSearch) {
  TUCISearch Search;
  Search.Read("info depth 1 pv d2d4");
  Search.Read("bestmove e2e4 ponder e7e5");
  EXPECT_EQ(Search.Info().BestMove(), "e2e4");
  EXPECT_FALSE(Search.Info().IsClockRunning());
  EXPECT_FALSE(Search.ProgramLog.Holds("Unknown"));
}

// No clock is started here, so stopping it fails. The move is stored before that happens and
// therefore survives, while the error ends up in ProtocolError and does not reach the caller of
// ReadLine.
TEST(UCIParser, BestMoveWithoutASearchIsAProtocolError) {
  TProgramLog ProgramLog;
  TExternalEngine Engine;
  Engine.SetParser(std::make_shared<TUCIParser>());
  Engine.ReadLine("bestmove e2e4");
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "e2e4");
  EXPECT_EQ(Engine.ProtocolError(), "Stopwatch is not started.");
}

// Words are judged one by one, so a line can warn several times: two for "hello world", one for
// the empty word between the blanks and three for "id name Late", which makes 6. The last two
// lines are known chatter and add nothing.
TEST(UCIParser, WarnsOncePerUnknownWord) {
  TUCISearch Search;
  Search.Read("hello world");
  Search.Read("readyok  readyok");
  Search.Read("id name Late");
  Search.Read("Experimental build, do not distribute");
  Search.Read("Nodes");
  const std::string Log = Search.ProgramLog.Text();
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command 'hello'"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command 'world'"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command ''"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command 'id'"));
  EXPECT_TRUE(Search.ProgramLog.HoldsEntry('W', "Unknown command 'Late'"));
  EXPECT_EQ(Search.ProgramLog.Count("Unknown command"), 6u);
  // The search parser does not take a name from "id name", so a late one leaves the title as it
  // was.
  EXPECT_EQ(Search.Engine.Title(), "");
}

TEST(UCIParser, WarningsFollowTheProgramLogLevel) {
  TUCISearch Search;
  // Warnings rank below mlError, so the log now drops the entry that "hello" would otherwise
  // produce.
  Log()->SetLoggingLevel(TMessageLevel::mlError);
  Search.Read("hello");
  EXPECT_FALSE(Search.ProgramLog.Holds("Unknown command"));
}

// The writer's commands, captured from the traffic log of a silent engine.
class UCIWriterTest : public ::testing::Test {
protected:
  // The engine's script has no answers, so nothing but the writer decides what is sent. It also
  // means that no test here may wait for the engine to become ready or to find a move.
  UCIWriterTest() : Conversation("silent", "# answers nothing\n") {}
  // Each test starts with these two commands already in the traffic log, which is why the tests
  // look only at what their own action adds or at the last command.
  void SetUp() override {
    Engine().Initialize();
    Engine().InitializeUCI();
    EXPECT_EQ(Conversation.Traffic.Sent(), (std::vector<std::string>{"uci", "isready"}));
  }
  TExternalEngine &Engine() { return Conversation.Engine; }
  // The commands sent by the action.
  template <class F> std::vector<std::string> Sent(F AAction) {
    // Remembers how many commands there were, runs the action and returns those added since. An
    // exception from the action passes through, so the caller then gets no list.
    const size_t Before = Conversation.Traffic.Sent().size();
    AAction();
    const auto All = Conversation.Traffic.Sent();
    return {All.begin() + static_cast<ptrdiff_t>(Before), All.end()};
  }
  // The level manager takes over the level, yet the reference stays good because moving the
  // pointer does not move the object. It lets a test change the depth later, but must not be used
  // once another level has been installed.
  TMaximalDepthLevel &InstallDepth(int AValue) {
    auto Level = std::make_unique<TMaximalDepthLevel>();
    Level->SetValue(AValue);
    TMaximalDepthLevel &Result = *Level;
    Engine().LevelManager().SetMyLevel(std::move(Level));
    return Result;
  }
  // Stop follows at once without a best move. The result is three commands, position, go and stop,
  // so index 1 in the tests below is the go command.
  void Search() {
    Engine().Start();
    Engine().Stop();
  }

  TScriptedConversation Conversation;
};

// Setting the start position sends it immediately, but moves are only collected. Start then sends
// the position again with the full list of moves, so the engine never depends on an earlier
// position command. The list ends in a blank, as each move is written with one after it.
TEST_F(UCIWriterTest, SendsThePositionWithEveryMoveBeforeGo) {
  InstallDepth(1);
  EXPECT_EQ(Sent([&] { Engine().SetStartPos(); }), std::vector<std::string>{"position startpos"});
  EXPECT_EQ(Sent([&] { Engine().DoMoves("e2e4 e7e5"); }), std::vector<std::string>{});
  // Two moves from the start position bring the turn back to the first side, which is 0.
  EXPECT_EQ(Engine().SideToMove(), 0);
  EXPECT_EQ(Sent([&] { Engine().Start(); }),
            (std::vector<std::string>{"position startpos moves e2e4 e7e5 ", "go depth 1"}));
  EXPECT_EQ(Sent([&] { Engine().Stop(); }), std::vector<std::string>{"stop"});
  EXPECT_FALSE(Engine().AnalysisInfo().IsClockRunning());

  // The start position forgets the moves.
  Engine().SetStartPos();
  EXPECT_EQ(Sent([&] { Search(); }),
            (std::vector<std::string>{"position startpos", "go depth 1", "stop"}));
}

// A position given as a string is stored and not sent until the search starts. The side to move
// comes from the string itself: "b" gives 1 and "w" gives 0.
TEST_F(UCIWriterTest, SendsAPositionStringAsFen) {
  InstallDepth(3);
  const std::string Fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  EXPECT_EQ(Sent([&] { Engine().SetPositionFromString(Fen); }), std::vector<std::string>{});
  EXPECT_EQ(Engine().SideToMove(), 1);
  EXPECT_EQ(Engine().AnalysisInfo().StartPosition(), Fen);
  Engine().DoMove("e7e5");
  EXPECT_EQ(
      Sent([&] { Search(); }),
      (std::vector<std::string>{"position fen " + Fen + " moves e7e5 ", "go depth 3", "stop"}));
  Engine().SetPositionFromString("8/8/8/8/8/8/8/K6k w - - 0 1");
  EXPECT_EQ(Engine().SideToMove(), 0);

  // A new game drops both the stored string and its moves, and unlike SetPositionFromString it
  // sends the start position at once.
  EXPECT_EQ(Sent([&] { Engine().NewGame(); }),
            (std::vector<std::string>{"ucinewgame", "position startpos"}));
  EXPECT_EQ(Engine().AnalysisInfo().StartPosition(), "");
}

// With no level installed the search has no limit. Infinite analysis wins over an installed level
// without removing it, so the depth limit applies again as soon as the flag is off.
TEST_F(UCIWriterTest, GoFollowsTheLevels) {
  EXPECT_EQ(Sent([&] { Search(); }),
            (std::vector<std::string>{"position startpos", "go infinite", "stop"}));
  TMaximalDepthLevel &Level = InstallDepth(1);
  Engine().LevelManager().SetInfiniteAnalysis(true);
  EXPECT_EQ(Sent([&] { Search(); })[1], "go infinite");
  Engine().LevelManager().SetInfiniteAnalysis(false);
  // Changes the level the manager already holds; the next go command reads the new value.
  Level.SetValue(2);
  EXPECT_EQ(Sent([&] { Search(); })[1], "go depth 2");

  // Only moves added to a filter that excludes some are listed.
  Engine().RootMoves().Exclude("a2a3");
  Engine().RootMoves().Include("e2e4");
  Engine().RootMoves().Include("d2d4");
  // The moves come out in sorted order, d2d4 before e2e4, although e2e4 was included first.
  EXPECT_EQ(Sent([&] { Search(); })[1], "go depth 2 searchmoves d2d4 e2e4 ");
}

TEST_F(UCIWriterTest, RefusesALevelItCannotExpress) {
  // A level that differs from the known kinds and has nothing but a text, so there is no go
  // command the writer could form from it.
  class TNodeLevel : public TCustomLevel {
    std::string GetAsString() const override { return "Nodes"; }
  };
  Engine().LevelManager().SetMyLevel(std::make_unique<TNodeLevel>());
  std::vector<std::string> Commands;
  // The exception prevents the assignment, so the check that follows reads the traffic log
  // directly. The position has already gone out when the level is refused.
  EXPECT_THROW(Commands = Sent([&] { Engine().Start(); }), ENotSupportedException);
  EXPECT_EQ(Conversation.Traffic.Sent().back(), "position startpos") << "no go command";
}

// Stop sends its command first and stops the clock second. The engine is therefore told to stop
// even though the call fails.
TEST_F(UCIWriterTest, StopBeforeAnySearchFailsAfterSendingStop) {
  try {
    Engine().Stop();
    // Reached only if Stop returns normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "no error";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "Stopwatch is not started.");
  }
  EXPECT_EQ(Conversation.Traffic.Sent().back(), "stop");
}

} // namespace
} // namespace rw
