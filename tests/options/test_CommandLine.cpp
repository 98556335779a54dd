// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArguments.h"
#include "services/uExceptions.h"

#include "options/uRecordingOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rw {
namespace {

using TPairs = std::vector<TCommandLinePair>;

// The first item is the program path. After that a name takes at most one value, and a leftover
// item becomes a name even without a dash: in "rw -a b c -d", a gets "b", while c and d get empty
// values.
TEST(SplitCommandLine, CutsProgramPathAndPairs) {
  struct {
    std::string Line;
    std::string ProgramPath;
    TPairs Pairs;
  } const Cases[] = {
      {"rw -h", "rw", {{"h", ""}}},
      {"rw /minimized -multiinst", "rw", {{"minimized", ""}, {"multiinst", ""}}},
      {"rw -x:5", "rw", {{"x", "5"}}},
      {"rw -x 5", "rw", {{"x", "5"}}},
      // Only names end at a colon.
      {"rw -dir C:\\Engines", "rw", {{"dir", "C:\\Engines"}}},
      {"rw -url:http://host/x", "rw", {{"url", "http://host/x"}}},
      // A value that starts with a dash or slash is the next name; quotes keep it a value.
      {"rw -Hash -5", "rw", {{"Hash", ""}, {"5", ""}}},
      {"rw -dir /opt/engines", "rw", {{"dir", ""}, {"opt/engines", ""}}},
      {"rw -dir \"/opt/engines\"", "rw", {{"dir", "/opt/engines"}}},
      {"rw -a b c -d", "rw", {{"a", "b"}, {"c", ""}, {"d", ""}}},
      {"rw  -a   b  ", "rw", {{"a", "b"}}},
      {" \t\"/opt/my engines/rw\" -name \"two words\"",
       "/opt/my engines/rw",
       {{"name", "two words"}}},
      {"\"/opt/a \\\"b\\\"/rw\" -q", "/opt/a \"b\"/rw", {{"q", ""}}},
      {"rw -say \"a \\\"b\\\" c\"", "rw", {{"say", "a \"b\" c"}}},
      {"rw -e \"\"", "rw", {{"e", ""}}},
      {"rw -e \"x\"y", "rw", {{"e", "x"}, {"y", ""}}},
      // A quote that is never closed runs to the end of the line.
      {"rw -x \"unterminated value", "rw", {{"x", "unterminated value"}}},
      {"rw -x \"ends in \\\"", "rw", {{"x", "ends in \""}}},
      {"\"unterminated path -h", "unterminated path -h", {}},
      {"rw", "rw", {}},
      {"", "", {}},
      {"rw -", "rw", {}},
  };
  for (const auto &Case : Cases) {
    const TCommandLine Line = SplitCommandLine(Case.Line);
    EXPECT_EQ(Line.ProgramPath, Case.ProgramPath) << Case.Line;
    // Compares the whole list, so the order of the pairs counts as well as their contents.
    EXPECT_EQ(Line.Pairs, Case.Pairs) << Case.Line;
  }
}

TEST(JoinCommandLine, SplitsBackIntoTheSameItems) {
  // Holds the items that need care when joined: spaces need quotes, and the inner quotes of "say
  // \"hi\" now" need a backslash as well. Otherwise they would split in other places.
  const std::vector<std::string> Items{"/opt/my engines/rw", "-name", "two words", "-q",
                                       "say \"hi\" now",     "-n",    "5"};
  const TCommandLine Line = SplitCommandLine(JoinCommandLine(Items));
  EXPECT_EQ(Line.ProgramPath, "/opt/my engines/rw");
  // -q is followed by an item with no dash, so it takes that item as its value.
  EXPECT_EQ(Line.Pairs, (TPairs{{"name", "two words"}, {"q", "say \"hi\" now"}, {"n", "5"}}));
}

TEST(ProcessCommandLine, StartsWithThisProgram) {
  const std::string Path = SplitCommandLine(ProcessCommandLine()).ProgramPath;
  // 12 is the length of "test_options". With a shorter path the subtraction below would wrap
  // around, as sizes are unsigned, so the test must stop here.
  ASSERT_GE(Path.size(), 12u);
  EXPECT_EQ(Path.substr(Path.size() - 12), "test_options");
}

// The program's own switch list as the application builds it.
class ParseTest : public ::testing::Test {
protected:
  // The list already holds its own help switch. The three arguments added here belong to the
  // fixture and are lent by address.
  ParseTest() {
    Arguments.Add(&Minimized);
    Arguments.Add(&MultiInst);
    Arguments.Add(&Hash);
    Hash.NumericalInterval().SetMinimalValue(1);
    Hash.NumericalInterval().SetMaximalValue(1024);
    Hash.NumericalInterval().SetDigitGrouping(TDigitGrouping::English());
  }

  // Gives "no error" when the line parses. The pairs before a bad one stay applied, so state
  // carries over from one call to the next within a test.
  std::string ErrorOf(const std::string &ALine) {
    try {
      Arguments.Parse(ALine);
    } catch (const Exception &E) {
      return E.Message();
    }
    return "no error";
  }

  TDefaultArguments Arguments;
  TSwitchArgument Minimized{"minimized"};
  TSwitchArgument MultiInst{"multiinst"};
  TNumericalIntervalArgument Hash{"Hash"};
};

TEST_F(ParseTest, HelpSwitchTakesItsValueFromTheText) {
  struct {
    std::string Line;
    bool Value;
  } const Cases[] = {
      {"rw -h", true},        {"rw -h true", true},   {"rw -h 1", true},  {"rw /H", true},
      {"rw -h false", false}, {"rw -h FALSE", false}, {"rw -h 0", false},
  };
  for (const auto &Case : Cases) {
    TSwitchArgument &Help = Arguments.HelpArgunment();
    // Sets the opposite value and clears the given mark, so both checks below depend on this line
    // and not on the one before.
    Help.SetValue(!Case.Value);
    Help.SetExists(false);
    Arguments.Parse(Case.Line);
    EXPECT_TRUE(Help.ExistsNoUsed()) << Case.Line;
    EXPECT_EQ(Help.Value(), Case.Value) << Case.Line;
  }
}

TEST_F(ParseTest, ReportsBadValuesAndUnknownNames) {
  struct {
    std::string Line;
    std::string Message;
  } const Cases[] = {
      {"rw -h maybe", "Argument 'h' is switch,  '{no value}', 'false', 'true', '0' or '1' "
                      "expected but token 'maybe' found."},
      {"rw -it's", "Unknown command line argument 'it''s'."},
      {"rw -Hash:2000", "Invalid argument 'Hash' value '2000'. Interval [1..1,024] expected."},
      {"rw -Hash abc", "'abc' is not a valid integer value"},
      {"rw -Hash -5", "'' is not a valid integer value"},
  };
  // In "rw -Hash -5" the dash starts a new name, so Hash gets an empty text and the error is about
  // '' and not about -5. A quote inside an unknown name is doubled in the message, so it's becomes
  // 'it''s'.
  for (const auto &Case : Cases)
    EXPECT_EQ(ErrorOf(Case.Line), Case.Message) << Case.Line;
}

TEST_F(ParseTest, PairsBeforeAnUnknownNameStayApplied) {
  EXPECT_EQ(ErrorOf("rw -MINIMIZED -Hash:64 -nosuch -multiinst"),
            "Unknown command line argument 'nosuch'.");
  EXPECT_TRUE(Minimized.ExistsNoUsed());
  EXPECT_TRUE(Minimized.Value());
  EXPECT_EQ(Hash.Value(), 64);
  // Pairs are applied from left to right and parsing stops at the first failure, so -multiinst is
  // never reached.
  EXPECT_FALSE(MultiInst.ExistsNoUsed());
}

TEST_F(ParseTest, FirstOfTwoEqualNamesWins) {
  TSwitchArgument Twin("Minimized");
  Arguments.Add(&Twin);
  Arguments.Parse("rw -minimized");
  // Both names match "minimized" when case is ignored. The search follows the order of adding, so
  // the fixture's switch is found and Twin is left untouched.
  EXPECT_TRUE(Minimized.ExistsNoUsed());
  EXPECT_FALSE(Twin.ExistsNoUsed());
}

TEST_F(ParseTest, UnterminatedQuoteEndsTheLine) {
  TStringArgument Name("name");
  Arguments.Add(&Name);
  Arguments.Parse("rw -name \"open -minimized");
  // With no closing quote the value runs to the end of the line, so "-minimized" is part of the
  // text and not a switch.
  EXPECT_EQ(Name.Value(), "open -minimized");
  EXPECT_FALSE(Minimized.ExistsNoUsed());
}

TEST_F(ParseTest, HelpTableGoesOutOnHelpOrWhenRequiredAreMissing) {
  TStringArgument Engine("engine", "Engine to probe.");
  struct {
    std::string Line;
    // Adds Engine, which no line here supplies. The table then appears for a bare "rw" but not for
    // "rw -minimized", so a missing required argument brings it up only when nothing was given.
    bool WithRequired;
    size_t Tables;
  } const Cases[] = {
      {"rw -h", false, 1},         {"rw -h false", false, 1}, {"rw", false, 0},
      {"rw -minimized", false, 0}, {"rw", true, 1},           {"rw -minimized", true, 0},
  };
  for (const auto &Case : Cases) {
    // A new list for each case gives a new help switch. Its being given is what counts, not its
    // value: "-h false" shows the table too.
    TDefaultArguments List;
    List.Add(&Minimized);
    if (Case.WithRequired)
      List.Add(&Engine);
    // Minimized is shared by the cases, so a mark left by an earlier line would make a bare "rw"
    // look as if something had been given.
    Minimized.SetExists(false);
    test::TRecordingOutput Output;
    List.Parse(Case.Line);
    EXPECT_EQ(Output.Tables.size(), Case.Tables) << Case.Line << " " << Case.WithRequired;
    EXPECT_TRUE(List.HelpArgunment().Used()) << "reading the help switch marks it used";
  }
}

TEST_F(ParseTest, HelpWithoutOutputSinkShowsNothing) {
  ASSERT_EQ(CommonOutput(), nullptr);
  EXPECT_NO_THROW(Arguments.Parse("rw -h"));
  // The line is still parsed in full; what is missing is just the place to show the table.
  EXPECT_TRUE(Arguments.HelpArgunment().Value());
}

} // namespace
} // namespace rw
