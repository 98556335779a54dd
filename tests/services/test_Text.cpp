// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rw {
namespace {

// Reads tokens one after another from position 1 until the position passes
// the end, the way the protocol parsers walk a line.
std::vector<std::string> AllTokens(const std::string &AText, char ASeparator) {
  std::vector<std::string> Result;
  // Positions count from 1, and ReadToken moves the position itself, so the loop ends because each
  // call moves on. After "a " is read once the position is 3, past the end, and no empty last
  // token is added.
  for (size_t Position = 1; Position <= AText.size();)
    Result.push_back(ReadToken(AText, Position, ASeparator));
  return Result;
}

TEST(ReadToken, CutsAtEachSeparator) {
  // Separators are not merged: two blanks in a row give an empty token, and so does a blank at the
  // start. A tab is ordinary text when the separator is a blank.
  struct {
    std::string Text;
    std::vector<std::string> Tokens;
  } const Cases[] = {
      {"id name Stockfish 16", {"id", "name", "Stockfish", "16"}},
      {"a  b", {"a", "", "b"}},
      {" a", {"", "a"}},
      {"a ", {"a"}},
      {"a\tb c", {"a\tb", "c"}},
      {"", {}},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(AllTokens(Case.Text, ' '), Case.Tokens) << '"' << Case.Text << '"';
}

// "feature" fills 1 to 7 and its blank is 8, so the next read starts at 9; "done" ends before the
// "=" at 13, which leaves 14. The separator may change from one call to the next. Without one, the
// position ends one past the last character.
TEST(ReadToken, MovesPastOneSeparatorOrToTheEnd) {
  const std::string Text = "feature done=1";
  size_t Position = 1;
  EXPECT_EQ(ReadToken(Text, Position, ' '), "feature");
  EXPECT_EQ(Position, 9u);
  EXPECT_EQ(ReadToken(Text, Position, '='), "done");
  EXPECT_EQ(Position, 14u);
  EXPECT_EQ(ReadToken(Text, Position, ' '), "1");
  EXPECT_EQ(Position, Text.size() + 1);
}

// The quotes stay part of the token. They may also open in the middle of a word: a"b c"d is one
// token of 7 characters, its blank is 8 and the position becomes 9. If the closing quote is
// missing, the rest of the text is the token.
TEST(ReadQuotedToken, KeepsSeparatorsAndQuotesInsideQuotes) {
  struct {
    std::string Text;
    std::string Token;
    size_t Position;
  } const Cases[] = {
      {"\"my engine\" done=1", "\"my engine\"", 13},
      {"plain rest", "plain", 7},
      {"a\"b c\"d e", "a\"b c\"d", 9},
      {"\"unterminated quote", "\"unterminated quote", 20},
      {"\"\" x", "\"\"", 4},
  };
  for (const auto &Case : Cases) {
    size_t Position = 1;
    EXPECT_EQ(ReadQuotedToken(Case.Text, Position, ' ', '"'), Case.Token) << Case.Text;
    EXPECT_EQ(Position, Case.Position) << Case.Text;
  }
}

// CR LF counts as one break, and a lone CR or LF as one each. After "four" an LF is followed by a
// CR LF, which makes two breaks and so an empty line.
TEST(ReadToEndOfLine, MovesPastOneLineBreakOfEachKind) {
  const std::string Text = "one\r\ntwo\rthree\nfour\n\r\nsix";
  std::vector<std::string> Lines;
  for (size_t Position = 1; Position <= Text.size();)
    Lines.push_back(ReadToEndOfLine(Text, Position));
  EXPECT_EQ(Lines, (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));
}

// "id name " takes 8 characters, so the name starts at 9. The LF at the end is passed over but not
// returned.
TEST(ReadToEndOfLine, ReadsRestOfLineFromMidPosition) {
  const std::string Text = "id name Fairy-Max 5.0b\n";
  size_t Position = 9;
  EXPECT_EQ(ReadToEndOfLine(Text, Position), "Fairy-Max 5.0b");
  EXPECT_EQ(Position, Text.size() + 1);
}

// The marker is passed over and not returned: "option name Hash" is 16 characters and " type" 5
// more, so reading goes on at 22. Without the marker everything is returned and the position is
// one past the end. In "typetype" the first marker counts and the second stays unread.
TEST(ReadUpTo, ReadsBeforeMarkerOrTheRest) {
  struct {
    std::string Text;
    std::string Marker;
    std::string Result;
    size_t Position;
  } const Cases[] = {
      {"option name Hash type spin", " type", "option name Hash", 22},
      {"option name Clear Hash type button", " type", "option name Clear Hash", 28},
      {"no marker here", " type", "no marker here", 15},
      {"name", "name", "", 5},
      {"typetype", "type", "", 5},
  };
  for (const auto &Case : Cases) {
    size_t Position = 1;
    EXPECT_EQ(ReadUpTo(Case.Text, Position, Case.Marker), Case.Result) << Case.Text;
    EXPECT_EQ(Position, Case.Position) << Case.Text;
  }
}

// A start on another character stays where it is, and blanks up to the end lead to one past it.
// Form feed and line feed stop the skipping.
TEST(SkipBlanks, SkipsSpacesAndTabsOnly) {
  struct {
    std::string Text;
    size_t Start;
    size_t Position;
  } const Cases[] = {
      {" \t x", 1, 4}, {"x", 1, 1}, {"  ", 1, 3}, {"a \fb", 2, 3}, {"a \nb", 2, 3},
  };
  for (const auto &Case : Cases) {
    size_t Position = Case.Start;
    SkipBlanks(Case.Text, Position);
    EXPECT_EQ(Position, Case.Position) << '"' << Case.Text << '"';
  }
}

// Each minus turns the sign around and a plus changes nothing, so "-+-+7" is 7. Reading stops at
// the first character that is no digit. Without a number the result is 0, but blanks and signs
// before it have still been passed: "abc" leaves the position at 1, "  -x" moves it to 4.
TEST(ReadInteger, ReadsSignsAndDigits) {
  struct {
    std::string Text;
    int32_t Value;
    size_t Position; // after the read
  } const Cases[] = {
      {"42", 42, 3},
      {"  \t-17 x", -17, 7},
      {"+-5", -5, 4},
      {"--5", 5, 4},
      {"-+-+7", 7, 6},
      {"12abc", 12, 3},
      {"abc", 0, 1},
      {"  -x", 0, 4},
      {"", 0, 1},
      {"007", 7, 4},
      {"2147483647", 2147483647, 11},
      {"-2147483648", INT32_MIN, 12},
      // No overflow check: the value wraps around.
      {"2147483648", INT32_MIN, 11},
      {"4294967297", 1, 11},
  };
  for (const auto &Case : Cases) {
    size_t Position = 1;
    EXPECT_EQ(ReadInteger(Case.Text, Position), Case.Value) << Case.Text;
    EXPECT_EQ(Position, Case.Position) << Case.Text;
  }
}

// The same wrapping at 64 bits: 18446744073709551617 is 2^64 + 1 and gives 1. The last value keeps
// the low 64 bits of a far longer number, which read as a signed number are negative.
TEST(ReadInt64, ReadsWideValuesAndWraps) {
  struct {
    std::string Text;
    int64_t Value;
  } const Cases[] = {
      {"nodes 1", 0},
      {"123456789012", 123456789012},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MIN},
      {"18446744073709551617", 1},
      {"99999999999999999999999999999999", int64_t(uint64_t(9632337040368467967u))},
  };
  for (const auto &Case : Cases) {
    size_t Position = 1;
    EXPECT_EQ(ReadInt64(Case.Text, Position), Case.Value) << Case.Text;
  }
}

// Blanks before a number are skipped by the read, those after it are not, so the next number can
// be read straight away.
TEST(ReadInteger, ReadsSuccessiveNumbersOfALine) {
  const std::string Line = " 5 -31 1234 42 e2e4 e7e5";
  size_t Position = 1;
  EXPECT_EQ(ReadInteger(Line, Position), 5);
  EXPECT_EQ(ReadInteger(Line, Position), -31);
  EXPECT_EQ(ReadInteger(Line, Position), 1234);
  EXPECT_EQ(ReadInt64(Line, Position), 42);
  // The position is still on the blank after 42, and StartsWithAt compares exactly where it
  // stands.
  SkipBlanks(Line, Position);
  EXPECT_TRUE(StartsWithAt("e2e4", Line, Position));
}

// Since positions count from 1, 0 is free to mean "not found". An empty search text also gives 0,
// unlike std::string::find, which would find it at once.
TEST(FindFrom, FindsAtOrAfterPosition) {
  const std::string Text = "var a var b default c";
  EXPECT_EQ(FindFrom("var", Text, 1), 1u);
  EXPECT_EQ(FindFrom("var", Text, 2), 7u);
  EXPECT_EQ(FindFrom(" default", Text, 1), 12u);
  EXPECT_EQ(FindFrom("missing", Text, 1), 0u);
  EXPECT_EQ(FindFrom("c", Text, Text.size()), Text.size());
  EXPECT_EQ(FindFrom("", Text, 1), 0u);
}

// Case matters. "Hashes" at 13 would run past the end of the text and must give false without
// reading there, while "Hash" ends exactly at the end.
TEST(StartsWithAt, ComparesExactlyAtPosition) {
  const std::string Text = "option name Hash";
  EXPECT_TRUE(StartsWithAt("option", Text, 1));
  EXPECT_TRUE(StartsWithAt("name", Text, 8));
  EXPECT_FALSE(StartsWithAt("Option", Text, 1));
  EXPECT_FALSE(StartsWithAt("Hashes", Text, 13));
  EXPECT_TRUE(StartsWithAt("Hash", Text, 13));
}

// Each end is looked at by itself, so a quote at one end goes even without its partner. A text of
// a single quote is both ends at once and must be shortened once, not twice.
TEST(RemoveQuotes, RemovesOneQuoteAtEachEndIfPresent) {
  struct {
    std::string Text;
    std::string Result;
  } const Cases[] = {
      {"\"abc\"", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {"\"\"abc\"\"", "\"abc\""},
      {"\"", ""},         {"\"\"", ""},     {"", ""},         {"a\"b", "a\"b"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(RemoveQuotes(Case.Text), Case.Result) << Case.Text;
}

// The no-break space is two bytes in UTF-8 and goes as a pair, also when mixed with ordinary
// blanks. The second case gives its length of 9, because its NUL at the front would otherwise end
// the string.
TEST(TrimBlanks, TrimsBlanksAndNoBreakSpaceButNotFormFeed) {
  struct {
    std::string Text;
    std::string Result;
  } const Cases[] = {
      {"  a b  ", "a b"},
      {std::string("\0\t\n\v\r x\r\n", 9), "x"},
      {"\xC2\xA0Hash\xC2\xA0", "Hash"},
      {" \xC2\xA0 \xC2\xA0", ""},
      {"\fx\f", "\fx\f"},
      {"\xC3\xA9", "\xC3\xA9"}, // é keeps its continuation byte
      {"", ""},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(TrimBlanks(Case.Text), Case.Result);
}

// There is at least one item: an empty text gives one empty item, and an empty separator gives the
// whole text uncut. Unlike reading with ReadToken, a separator at the end does add an empty last
// item.
TEST(SplitString, CutsAtEverySeparator) {
  using TItems = std::vector<std::string>;
  struct {
    std::string Text;
    std::string Separator;
    TItems Items;
  } const Cases[] = {
      {"e2e4 e7e5 g1f3", " ", {"e2e4", "e7e5", "g1f3"}},
      {"", " ", {""}},
      {"a ", " ", {"a", ""}},
      {" a", " ", {"", "a"}},
      {"a  b", " ", {"a", "", "b"}},
      {"a, b, c", ", ", {"a", "b", "c"}},
      {"abc", "", {"abc"}},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(SplitString(Case.Text, Case.Separator), Case.Items) << '"' << Case.Text << '"';
}

// Callers loop while the position is inside the text, so a position at or far
// beyond the end must read nothing and never touch memory after the text.
TEST(TextScan, PositionPastTheEndReadsNothing) {
  const std::string Text = "abc";
  // 4 is where a normal read of "abc" ends. SIZE_MAX catches arithmetic on the position, as adding
  // 1 to it would wrap around to 0.
  for (size_t Start : {size_t(4), size_t(5), size_t(1000), SIZE_MAX}) {
    size_t Position = Start;
    EXPECT_EQ(ReadToken(Text, Position, ' '), "");
    EXPECT_EQ(ReadQuotedToken(Text, Position, ' ', '"'), "");
    EXPECT_EQ(ReadToEndOfLine(Text, Position), "");
    EXPECT_EQ(ReadUpTo(Text, Position, "b"), "");
    SkipBlanks(Text, Position);
    EXPECT_EQ(ReadInteger(Text, Position), 0);
    EXPECT_EQ(ReadInt64(Text, Position), 0);
    // The one position went through all the reads above, so this shows that none of them moved it.
    EXPECT_EQ(Position, Start);
    EXPECT_EQ(FindFrom("c", Text, Start), 0u);
    EXPECT_FALSE(StartsWithAt("c", Text, Start));
  }
}

TEST(TextScan, PositionZeroCountsAsOne) {
  // A position of 0 is not "past the end": it reads from the first character, and the result is 4,
  // the same as from 1.
  size_t Position = 0;
  EXPECT_EQ(ReadToken("ab cd", Position, ' '), "ab");
  EXPECT_EQ(Position, 4u);
  EXPECT_EQ(FindFrom("a", "ab", 0), 1u);
}

// Unlike ReadQuotedToken, the quotes are taken away, and blanks in a row count as one gap. A pair
// of quotes with nothing inside still gives an empty argument, where blanks alone give none.
// Quotes in the middle of a word join its parts: x"y z"w is one argument.
TEST(SplitParameters, BlanksSeparateAndDoubleQuotesGroup) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Arguments;
  } Cases[] = {
      {"", {}},
      {"   ", {}},
      {"go depth 5", {"go", "depth", "5"}},
      {"  a\t b  ", {"a", "b"}},
      {"\"C:/Program Files/x\" -v", {"C:/Program Files/x", "-v"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\" a", {"", "a"}},
      {"'single quotes' stay", {"'single", "quotes'", "stay"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  for (const TCase &Case : Cases)
    EXPECT_EQ(SplitParameters(Case.Text), Case.Arguments) << Case.Text;
}

} // namespace
} // namespace rw
