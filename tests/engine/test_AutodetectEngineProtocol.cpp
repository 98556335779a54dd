// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uAutodetectEngineProtocol.h"
#include "engine/uEngineFactory.h"
#include "engine/uExternalEngine.h"
#include "uMessageText.h"

#include <gtest/gtest.h>

namespace rw {
namespace {

// The detecting parser hands over on the first line that names a dialect,
// and the successor reads that same line.
TEST(AutodetectEngineProtocol, HandsOverOnTheFirstRecognisableLine) {
  // Matching is exact at both ends of the line: a leading blank in " id name X" or a trailing one
  // in "uciok " leaves the detecting parser in place with no message. A "tellics" line names no
  // dialect here either.
  test::ExpectMeanings(
      [] { return MakeInitParser(TEngineDialect::edAutodetect); },
      {
          {"id name Stockfish 15.1", {"switch to UCI init", "name Stockfish 15.1"}},
          {"idle", {"switch to UCI init"}},
          {"option name Hash type spin default 1 min 1 max 2",
           {"switch to UCI init", "option Hash = 1"}},
          // The successor hands over again within the same line.
          {"uciok", {"switch to UCI init", "switch to UCI search", "ready"}},
          {"feature done=0", {"switch to XBoard init", "more time"}},
          {R"(feature myname="XB" done=1)",
           {"switch to XBoard init", "name XB", "switch to XBoard search", "ready"}},
          {"", {}},
          {"tellics say Fairy-Max 5.0b", {}},
          {" id name X", {}},
          {"uciok ", {}},
      });
}

// Lines are fed through ReadLine without a process, so the parser held by the engine afterwards
// shows which messages were carried out, not just returned.
TEST(AutodetectEngineProtocol, TheConversationFollowsTheHandOver) {
  TExternalEngine Engine;
  Engine.SetParser(MakeInitParser(TEngineDialect::edAutodetect));
  Engine.ReadLine("id name Both Ways");
  EXPECT_EQ(Engine.Title(), "Both Ways");
  EXPECT_EQ(test::ParserKind(Engine.Parser()), "UCI init");

  // One "uciok" passes through two hand-overs, autodetect to UCI init to UCI search, and still
  // makes the engine ready. Losing the line at either step would leave it waiting for an answer
  // already given.
  TExternalEngine Quick;
  Quick.SetParser(MakeInitParser(TEngineDialect::edAutodetect));
  Quick.ReadLine("uciok");
  EXPECT_TRUE(Quick.IsReady());
  EXPECT_EQ(test::ParserKind(Quick.Parser()), "UCI search");

  // Name and readiness come from the same line, so the title has to be taken before "done=1"
  // brings in the search parser.
  TExternalEngine XBoard;
  XBoard.SetParser(MakeInitParser(TEngineDialect::edAutodetect));
  XBoard.ReadLine(R"(feature myname="XB" done=1)");
  EXPECT_EQ(XBoard.Title(), "XB");
  EXPECT_TRUE(XBoard.IsReady());
  EXPECT_EQ(test::ParserKind(XBoard.Parser()), "XBoard search");
}

TEST(EngineFactory, PicksTheWriterAndParserOfEachDialect) {
  const struct {
    TEngineDialect Dialect;
    const char *Parser;
    const char *Writer;
  } Cases[] = {
      {TEngineDialect::edXBoard, "XBoard init", "xboard"},
      {TEngineDialect::edUCI, "UCI init", "uci"},
      {TEngineDialect::edAutodetect, "autodetect", "start"},
  };
  // Parser and writer are checked as a pair, since a mismatch would send commands of one dialect
  // and read answers of another.
  for (const auto &Case : Cases) {
    const std::unique_ptr<TCustomDialect> Dialect = MakeDialect(Case.Dialect);
    EXPECT_EQ(test::ParserKind(Dialect->MakeInitParser().get()), Case.Parser);
    const std::unique_ptr<TCustomWriter> Owned = Dialect->MakeWriter();
    const TCustomWriter *Writer = Owned.get();
    // The writer's class is turned into a word so that a mismatch prints readable text; a null or
    // unexpected writer gives "none" and fails the comparison.
    const std::string Kind = dynamic_cast<const TWinBoardWriter *>(Writer) ? "xboard"
                             : dynamic_cast<const TUCIWriter *>(Writer)    ? "uci"
                             : dynamic_cast<const TStartWriter *>(Writer)  ? "start"
                                                                           : "none";
    EXPECT_EQ(Kind, Case.Writer) << Case.Parser;
  }
}

} // namespace
} // namespace rw
