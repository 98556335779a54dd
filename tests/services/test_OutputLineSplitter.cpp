// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uOutputLineSplitter.h"

#include "platform/uCodec.h"
#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace rw {
namespace {

// The lines and the incomplete rest of a stream fed in the given pieces.
std::pair<std::vector<std::string>, std::string>
SplitLines(const std::vector<std::string> &APieces) {
  // A new splitter for each call, so no rest or pending line end carries over from one way of
  // cutting to the next.
  TOutputLineSplitter Splitter;
  std::vector<std::string> Lines;
  for (const std::string &Piece : APieces)
    Splitter.Add(Piece, [&Lines](const std::string &ALine) { Lines.push_back(ALine); });
  // A line that has not ended yet is not passed to the callback; it has to be asked for.
  return {Lines, Splitter.IncompleteLine()};
}

// The expected lines stay the same for the whole stream, for two pieces and for single bytes. So
// the splitter must remember between two Add calls whether an LF at the start of the next piece
// still belongs to the line end before it.
TEST(OutputLineSplitter, LinesDoNotDependOnHowTheOutputIsCut) {
  // A CR ends its line at once, without waiting for what follows. In "a\r\r\nb\r" the first CR
  // ends "a", the second ends an empty line and takes the LF with it, and the last ends "b",
  // leaving no rest.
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
    // The empty piece in the middle must not wipe the remembered line end: "a\r\nb\n" cut at 2 is
    // fed as "a\r", "", "\nb\n" and must still give "a" and "b" with no empty line between them.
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

// A line counts as delivered once it has been handed over, even if the consumer throws on it. The
// rest of that piece, "b\n", is kept and comes out of the next Add, ahead of "c".
TEST(OutputLineSplitter, AConsumerErrorNeitherLosesNorRepeatsLines) {
  TOutputLineSplitter Splitter;
  std::vector<std::string> Lines;
  // Records the line before throwing, so a second delivery of "a" would show up as a second entry.
  auto Consumer = [&Lines](const std::string &ALine) {
    Lines.push_back(ALine);
    if (ALine == "a")
      throw EAbort("x");
  };
  EXPECT_THROW(Splitter.Add("a\nb\n", Consumer), EAbort);
  Splitter.Add("c\n", Consumer);
  EXPECT_EQ(Lines, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(OutputLineSplitter, AnEndlessLineOfBrokenBytesIsCutAndTheConversationGoesOn) {
  constexpr size_t Max = TOutputLineSplitter::MaxLineLength;
  TTextDecoder Decoder("UTF-8");
  TOutputLineSplitter Splitter;
  std::vector<std::string> Lines;
  auto Consumer = [&Lines](const std::string &ALine) { Lines.push_back(ALine); };
  // Every invalid byte becomes three bytes of U+FFFD: 4 MiB of them make 12 MiB of text.
  const std::string Bytes(65536, '\xFF');
  // 64 rounds of 65536 bytes, with no line end among them.
  for (int I = 0; I < 64; ++I) {
    Splitter.Add(Decoder.Decode(Bytes.data(), Bytes.size()), Consumer);
    // Checked in each round, as memory must stay bounded while the line is still open and not just
    // once it has ended.
    ASSERT_LE(Splitter.IncompleteLine().size(), Max);
  }
  // The line end itself is split over two pieces. If its LF counted again, an empty line would
  // appear and the size check below would find three lines.
  Splitter.Add("\r", Consumer);
  Splitter.Add("\nid name Endless\n", Consumer);
  ASSERT_EQ(Lines.size(), 2u);
  // Cut before the character that would not fit whole.
  EXPECT_EQ(Lines[0].size(), Max / 3 * 3);
  // A cut in the middle of a three-byte U+FFFD would leave a broken sequence at the end.
  EXPECT_TRUE(IsValidUtf8(Lines[0]));
  EXPECT_EQ(Lines[1], "id name Endless");
  // Counts lines, not pieces: the overflow went on over many Add calls and is still one cut.
  EXPECT_EQ(Splitter.CutLines(), 1u);
}

TEST(OutputLineSplitter, OnlyLinesPastTheLimitAreCut) {
  constexpr size_t Max = TOutputLineSplitter::MaxLineLength;
  // Exactly at the limit, so it passes uncut; a single further byte makes it a cut line.
  const std::string Full(Max, 'a');
  // In the third case Max - 1 bytes are followed by a two-byte character that would end at Max +
  // 1. It is dropped whole, and "rest" goes with it although one more byte would fit: after a cut
  // nothing is added until the line ends.
  struct TCase {
    std::string Stream;
    std::vector<std::string> Lines;
    std::string Rest;
    uint64_t Cuts;
  } Cases[] = {
      {Full + "\nb\n", {Full, "b"}, "", 0},
      {Full + "z\r\nb\n", {Full, "b"}, "", 1},
      {Full.substr(1) + "\xC3\xA9rest\rb\n", {Full.substr(1), "b"}, "", 1},
      {Full + "zz\n\nb", {Full}, "b", 1},
      {Full + "z\n" + Full + "z\n", {Full, Full}, "", 2},
  };
  for (const TCase &Case : Cases) {
    // Whole, and in pieces that never split a character.
    for (size_t PieceSize : {Case.Stream.size(), size_t(1000), size_t(65536)}) {
      TOutputLineSplitter Splitter;
      std::vector<std::string> Lines;
      for (size_t Start = 0; Start < Case.Stream.size();) {
        // The last piece is shorter, and with the stream's own size as piece size the loop runs
        // once.
        size_t End = std::min(Start + PieceSize, Case.Stream.size());
        // Moves the end forward past continuation bytes, so a piece may grow a little beyond
        // PieceSize but ends on a whole character.
        while (End < Case.Stream.size() && IsUtf8ContinuationByte(Case.Stream[End]))
          ++End;
        Splitter.Add(Case.Stream.substr(Start, End - Start),
                     [&Lines](const std::string &ALine) { Lines.push_back(ALine); });
        Start = End;
      }
      // Prints the stream from just before the limit, as the full text would bury the message.
      EXPECT_EQ(Lines, Case.Lines) << Case.Stream.substr(Max - 2) << " in pieces of " << PieceSize;
      EXPECT_EQ(Splitter.IncompleteLine(), Case.Rest);
      EXPECT_EQ(Splitter.CutLines(), Case.Cuts);
    }
  }
}

} // namespace
} // namespace rw
