// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArguments.h"
#include "services/uExceptions.h"

#include "options/uRecordingOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rw {
namespace {

// A button that counts its destruction, to see who frees it.
class TCountedArgument : public TButtonArgument {
public:
  // The counter is kept by reference, so it must outlive every argument that is given it.
  TCountedArgument(std::string AShortcut, int &AFreed)
      : TButtonArgument(std::move(AShortcut)), FFreed(AFreed) {}
  // Overrides a virtual destructor, so the count also goes up when a list deletes the object
  // through its base class.
  ~TCountedArgument() override { ++FFreed; }

private:
  int &FFreed;
};

TEST(ArgumentsOwnership, ListFreesOnlyWhatItOwns) {
  int Freed = 0;
  // Lives on the stack. A list that freed it would destroy it twice, which is why Freed must still
  // be 0 after the list is gone.
  TCountedArgument Outside("outside", Freed);
  {
    TArguments List;
    EXPECT_FALSE(List.OwnsObjects());
    List.Add(&Outside);
    List.DeleteAll();
    EXPECT_EQ(List.DefinedCount(), 0);
    List.Add(&Outside);
  }
  EXPECT_EQ(Freed, 0);

  {
    TArguments List;
    List.SetOwnsObjects(true);
    // The list owns a raw pointer here because the flag was already on when it was added.
    List.Add(new TCountedArgument("a", Freed));
    List.Add(new TCountedArgument("b", Freed));
    List.Add(&List.Get(0)); // the same object twice is still freed once
    List.DeleteAll();
    EXPECT_EQ(Freed, 2);
    List.Add(new TCountedArgument("c", Freed));
    // Switching the flag off later does not leak what the list took.
    List.SetOwnsObjects(false);
  }
  // Ownership is settled at the time of adding: "c" was taken while the flag was on, so the list's
  // destructor frees it and 2 becomes 3.
  EXPECT_EQ(Freed, 3);

  {
    TArguments List;
    // A unique_ptr hands over ownership by itself, even though the flag is off in a new list. The
    // returned reference is the stored object and lasts as long as the list keeps it.
    auto &Handed = List.Add(std::make_unique<TCountedArgument>("d", Freed));
    EXPECT_EQ(&List.Get(0), &Handed);
  }
  EXPECT_EQ(Freed, 4);
}

TEST(ArgumentsOwnership, DefaultListKeepsItsHelpSwitch) {
  TDefaultArguments List;
  EXPECT_EQ(List.DefinedCount(), 1);
  EXPECT_EQ(&List.Get(0), &List.HelpArgunment());
  EXPECT_EQ(List.HelpArgunment().Shortcut(), "h");
  EXPECT_EQ(List.HelpArgunment().Description(), "Display this help.");
  List.SetOwnsObjects(true);
  List.DeleteAll();
  // The help switch must survive DeleteAll on an owning list, since HelpArgunment still hands it
  // out afterwards.
  EXPECT_EQ(List.HelpArgunment().Shortcut(), "h");
}

class ArgumentsTest : public ::testing::Test {
protected:
  ArgumentsTest() {
    // Engine depends on two arguments, so the dependency reports have more than one entry and
    // their order can be checked.
    Engine.Require(Dir);
    Engine.Require(Ini);
    // Lets the tests give paths such as "x" that do not exist.
    Dir.SetMustExists(false);
    Ini.SetMustExists(false);
    // With Engine left at its default, the fixture has one argument that is required, one optional
    // and one disabled, which is why the required count is 1.
    Dir.SetRequireCheck(TRequireCheck::rcOptional);
    Ini.SetRequireCheck(TRequireCheck::rcDisabled);
    // The order here fixes the indexes for Get and the rows of the tables.
    for (TCustomArgument *Argument : std::vector<TCustomArgument *>{&Engine, &Help, &Dir, &Ini})
      List.Add(Argument);
  }

  // Members are destroyed in reverse order, so the arguments go before the list. The list must
  // therefore not own them.
  TArguments List;
  TStringArgument Engine{"engine", "Engine to probe."};
  TSwitchArgument Help{"h", "Display this help."};
  TDirectoryArgument Dir{"dir", "Root folder."};
  TFileNameArgument Ini{"ini"};
};

TEST_F(ArgumentsTest, CountsAndLookUp) {
  EXPECT_EQ(List.DefinedCount(), 4);
  EXPECT_EQ(List.RequiredArgumentCount(), 1);
  EXPECT_EQ(List.ExistsCount(), 0);
  List.Parse("rw -DIR x -h");
  EXPECT_EQ(List.ExistsCount(), 2);
  EXPECT_FALSE(Dir.Used()) << "counting does not mark";
  EXPECT_EQ(List.FindByString("Engine"), &Engine);
  EXPECT_EQ(List.FindByString("INI"), &Ini);
  EXPECT_EQ(List.FindByString("engin"), nullptr);
  EXPECT_EQ(&List.Get(3), &Ini);
  // Four entries have the indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_THROW(List.Get(4), EArgumentException);
  EXPECT_THROW(List.Get(-1), EArgumentException);
}

TEST_F(ArgumentsTest, ClearForgetsGivenAndUsedButKeepsValues) {
  List.Parse("rw -engine sf -h");
  EXPECT_EQ(Engine.Value(), "sf");
  List.Clear();
  EXPECT_FALSE(Engine.ExistsNoUsed());
  EXPECT_FALSE(Engine.Used());
  EXPECT_FALSE(Help.ExistsNoUsed());
  // Clear resets the given and used marks but not the values, so the switch still holds true from
  // the parsed line.
  EXPECT_TRUE(Help.Value());
  EXPECT_EQ(Engine.GetValueAsString(), "sf");
}

TEST_F(ArgumentsTest, CheckNamesMissingDependencies) {
  // Check does not ask whether Engine itself was given: nothing has been parsed yet, and both
  // dependencies are reported.
  EXPECT_EQ(List.Check(), "Argument \"engine\" requires argument \"dir\"\n"
                          "Argument \"engine\" requires argument \"ini\"\n");
  List.Parse("rw -engine sf -dir:\"/x\"");
  EXPECT_EQ(List.Check(), "Argument \"engine\" requires argument \"ini\"\n");
  // Checking a dependency marks it as used, though the program never read its value.
  EXPECT_TRUE(Dir.Used());
  EXPECT_TRUE(Ini.Used());
  // Parse adds to the marks of earlier lines. Engine and Dir still count as given, so adding Ini
  // completes the set.
  List.Parse("rw -ini x");
  EXPECT_EQ(List.Check(), "");
}

TEST_F(ArgumentsTest, RequiredAndUnusedReports) {
  EXPECT_EQ(List.ShowRequired(), "\n  Argument \"engine\" required");
  EXPECT_EQ(List.ShowUnused(), "\n  Argument 'engine' from command line is not used in program");
  List.Parse("rw -engine sf");
  EXPECT_EQ(List.ShowRequired(), "");
  (void)Engine.Value();
  EXPECT_EQ(List.ShowUnused(), "");
}

TEST_F(ArgumentsTest, WriteUnusedWarnsOnlyWhenSomethingIsUnused) {
  // Nothing hands this object to the list. Creating it makes it the common output, so it must
  // exist before the first report is written.
  test::TRecordingOutput Output;
  List.WriteUnused();
  ASSERT_EQ(Output.Messages.size(), 1u);
  EXPECT_EQ(Output.Messages[0].first, TMessageLevel::mlWarning);
  EXPECT_EQ(Output.Messages[0].second,
            "\n  Argument 'engine' from command line is not used in program");
  (void)Engine.Exists();
  // Exists has marked Engine as used, so this second call has nothing to report and the count
  // stays at 1.
  List.WriteUnused();
  EXPECT_EQ(Output.Messages.size(), 1u);
}

TEST_F(ArgumentsTest, HelpAndValueTables) {
  test::TRecordingOutput Output;
  List.WriteToCommonOutput();
  Engine.SetValue("sf");
  Help.SetValue(true);
  Dir.SetValue("/opt/");
  List.WriteValuesToCommonOutput();
  using TTable = std::vector<std::vector<std::string>>;
  ASSERT_EQ(Output.Tables.size(), 2u);
  // The last column is empty both for a switch and for a disabled argument; "yes" and "no" are for
  // the others.
  EXPECT_EQ(Output.Tables[0],
            (TTable{{"Parameter", "Description", "Required"},
                    {"-engine <text>", "Engine to probe.", "yes\n  requires: \"dir\";\"ini\";"},
                    {"-h", "Display this help.", ""},
                    {"-dir <directory>", "Root folder.", "no"},
                    {"-ini <filename>", "???", ""}}));
  EXPECT_EQ(
      Output.Tables[1],
      (TTable{
          {"Parameter", "Value"}, {"engine", "sf"}, {"h", "true"}, {"dir", "/opt/"}, {"ini", ""}}));
}

TEST_F(ArgumentsTest, PreviewLines) {
  // The line ends in "\r\n" when a list of dependencies follows and in a plain "\n" otherwise.
  EXPECT_EQ(Engine.Preview(),
            "-engine <text> Engine to probe. (required)\n  Requires: \"dir\";\"ini\";\r\n");
  EXPECT_EQ(Help.Preview(), "-h Display this help.\n");
  EXPECT_EQ(Dir.Preview(), "-dir <directory> Root folder. (optional)\n");
  // A disabled argument has no preview line, although it does keep its row in the help table.
  EXPECT_EQ(Ini.Preview(), "");
  EXPECT_EQ(Dir.GetRequireList(), "");
  EXPECT_EQ(Dir.GetRequired(), "no");
  EXPECT_EQ(Ini.GetRequired(), "");
  Help.SetRequireCheck(TRequireCheck::rcRequired);
  EXPECT_EQ(Help.GetRequired(), "") << "a switch never says";
  EXPECT_EQ(Help.GetRequiredOrOptional(), "");
}

TEST_F(ArgumentsTest, WithoutOutputSinkReportsGoNowhere) {
  // Makes sure that no earlier test left an output in place, or the calls below would not try the
  // case without one.
  ASSERT_EQ(CommonOutput(), nullptr);
  EXPECT_NO_THROW(List.WriteUnused());
  EXPECT_NO_THROW(List.WriteToCommonOutput());
  EXPECT_NO_THROW(List.WriteValuesToCommonOutput());
}

} // namespace
} // namespace rw
