#include "services/uOutputLineSplitter.h"

#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace rw {
namespace {

// The lines and the incomplete rest of a stream fed in the given pieces.
std::pair<std::vector<std::string>, std::string>
SplitLines(const std::vector<std::string> &APieces) {
  TOutputLineSplitter Splitter;
  std::vector<std::string> Lines;
  for (const std::string &Piece : APieces)
    Splitter.Add(Piece, [&Lines](const std::string &ALine) { Lines.push_back(ALine); });
  return {Lines, Splitter.IncompleteLine()};
}

TEST(OutputLineSplitter, LinesDoNotDependOnHowTheOutputIsCut) {
  struct TCase {
    std::string Stream;
    std::vector<std::string> Lines;
    std::string Rest;
  } Cases[] = {
      {"a\r\nb\n", {"a", "b"}, ""},
      {"a\rb\nc\r\n", {"a", "b", "c"}, ""},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}, ""},
      {"a\n\rb\n", {"a", "", "b"}, ""},
      // A line end followed by LF counts once, also after an LF.
      {"a\n\nb\n", {"a", "b"}, ""},
      {"a\r\r\nb\r", {"a", "", "b"}, ""},
      {"\r\nx", {""}, "x"},
      {"info depth 1\nbestmove e2e4 ponder e7e5", {"info depth 1"}, "bestmove e2e4 ponder e7e5"},
      {"no line end", {}, "no line end"},
  };
  for (const TCase &Case : Cases) {
    EXPECT_EQ(SplitLines({Case.Stream}), std::make_pair(Case.Lines, Case.Rest)) << Case.Stream;
    for (size_t Cut = 1; Cut < Case.Stream.size(); ++Cut)
      EXPECT_EQ(SplitLines({Case.Stream.substr(0, Cut), "", Case.Stream.substr(Cut)}),
                std::make_pair(Case.Lines, Case.Rest))
          << Case.Stream << " cut at " << Cut;
    std::vector<std::string> Bytes;
    for (char C : Case.Stream)
      Bytes.emplace_back(1, C);
    EXPECT_EQ(SplitLines(Bytes), std::make_pair(Case.Lines, Case.Rest)) << Case.Stream;
  }
}

TEST(OutputLineSplitter, AConsumerErrorNeitherLosesNorRepeatsLines) {
  TOutputLineSplitter Splitter;
  std::vector<std::string> Lines;
  auto Consumer = [&Lines](const std::string &ALine) {
    Lines.push_back(ALine);
    if (ALine == "a")
      throw EAbort("x");
  };
  EXPECT_THROW(Splitter.Add("a\nb\n", Consumer), EAbort);
  Splitter.Add("c\n", Consumer);
  EXPECT_EQ(Lines, (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
} // namespace rw
