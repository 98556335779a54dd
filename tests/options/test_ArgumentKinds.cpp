// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArgumentKinds.h"
#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace rw {
namespace {

// Captions get their index in the order they are added, so Fast is 0 and Slow is 1. Nothing is
// selected yet. The tests below lean on this order, both for the indexes they expect and for the
// wording "'Fast' or 'Slow' expected".
std::unique_ptr<TComboArgument> StyleCombo() {
  auto Combo = std::make_unique<TComboArgument>("Style");
  Combo->AddCaption("Fast");
  Combo->AddCaption("Slow");
  return Combo;
}

// The digit grouping is pinned to English because the error and syntax texts print the bounds with
// it. Left unset, it would follow the user's locale and "Interval [1..1,024]" could read
// differently on another machine.
std::unique_ptr<TNumericalIntervalArgument> HashInterval() {
  auto Hash = std::make_unique<TNumericalIntervalArgument>("Hash");
  Hash->NumericalInterval().SetMinimalValue(1);
  Hash->NumericalInterval().SetMaximalValue(1024);
  Hash->NumericalInterval().SetDigitGrouping(TDigitGrouping::English());
  return Hash;
}

// Catches the base class Exception, since callers mix range errors and conversion errors in one
// table. A text that is accepted gives "no error", so a missing exception shows up as a plain text
// mismatch. An exception of an unrelated type passes through and fails the test.
std::string ErrorOf(TCustomArgument &AArgument, const std::string &AText) {
  try {
    AArgument.SetValueFromString(AText);
  } catch (const Exception &E) {
    return E.Message();
  }
  return "no error";
}

TEST(SwitchArgument, ReadsTruthFromText) {
  struct {
    std::string Text;
    bool Value;
  } const Cases[] = {
      {"", true},  {"true", true},   {"TRUE", true},   {"tRuE", true},
      {"1", true}, {"false", false}, {"False", false}, {"0", false},
  };
  for (const auto &Case : Cases) {
    TSwitchArgument Switch("s");
    // Starts from the opposite value, so a case passes only if reading the text really wrote the
    // switch. Without this, "false" and "0" would pass on an untouched new switch.
    Switch.SetValue(!Case.Value);
    Switch.SetValueFromString(Case.Text);
    EXPECT_EQ(Switch.Value(), Case.Value) << '"' << Case.Text << '"';
  }
}

TEST(ArgumentKinds, BadTextGivesExactMessage) {
  struct {
    // A factory rather than an object, because the table mixes kinds behind the base class and
    // each case needs an argument with no value left over from the case before.
    std::function<std::unique_ptr<TCustomArgument>()> Make;
    std::string Text;
    std::string Message;
  } const Cases[] = {
      {[] { return std::make_unique<TSwitchArgument>("h"); }, "maybe",
       "Argument 'h' is switch,  '{no value}', 'false', 'true', '0' or '1' expected but token "
       "'maybe' found."},
      {[] { return std::make_unique<TSwitchArgument>("h"); }, "yes",
       "Argument 'h' is switch,  '{no value}', 'false', 'true', '0' or '1' expected but token "
       "'yes' found."},
      {StyleCombo, "Medium",
       "Invalid argument 'Style' value,  'Fast' or 'Slow' expected but token 'Medium' found."},
      {[] { return std::make_unique<TComboArgument>("Empty"); }, "x",
       "Invalid argument 'Empty' value,  nothing expected but token 'x' found."},
      {HashInterval, "abc", "'abc' is not a valid integer value"},
      {HashInterval, "", "'' is not a valid integer value"},
      {HashInterval, "12abc", "'12abc' is not a valid integer value"},
      {HashInterval, "1.5", "'1.5' is not a valid integer value"},
      {HashInterval, "9223372036854775808", "'9223372036854775808' is not a valid integer value"},
      {HashInterval, "+", "'+' is not a valid integer value"},
      {HashInterval, "2000", "Invalid argument 'Hash' value '2000'. Interval [1..1,024] expected."},
      {HashInterval, "0", "Invalid argument 'Hash' value '0'. Interval [1..1,024] expected."},
  };
  for (const auto &Case : Cases) {
    auto Argument = Case.Make();
    // An interval argument fails in two ways. Text that does not read as a 64-bit integer is a
    // conversion error, and that includes 9223372036854775808, one more than INT64_MAX. Text that
    // reads well but lies outside the bounds, such as 2000 or 0 for 1..1024, gets the interval
    // message instead.
    EXPECT_EQ(ErrorOf(*Argument, Case.Text), Case.Message) << Case.Text;
  }
}

TEST(NumericArgument, ReadsSignedDecimals) {
  struct {
    std::string Text;
    int64_t Value;
  } const Cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"1024", 1024},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto &Case : Cases) {
    TNumericalIntervalArgument Number("n");
    Number.SetValueFromString(Case.Text);
    EXPECT_EQ(Number.Value(), Case.Value) << Case.Text;
    // The text is made from the stored number, not kept from the input, so "+7" comes back as "7".
    EXPECT_EQ(Number.GetValueAsString(), std::to_string(Case.Value));
  }
}

// The range check runs after the value is stored and OnChange has fired. A caller that catches the
// exception therefore still finds 2000 in an argument whose maximum is 1024.
TEST(NumericArgument, OutOfRangeValueIsStoredBeforeTheError) {
  auto Hash = HashInterval();
  int Changes = 0;
  Hash->SetOnChange([&](TCustomArgument &ASender) {
    // The handler must be given the argument itself, not a copy, so that it can tell several
    // arguments apart by address.
    EXPECT_EQ(&ASender, Hash.get());
    ++Changes;
  });
  EXPECT_THROW(Hash->SetValueFromString("2000"), EArgumentException);
  EXPECT_EQ(Hash->Value(), 2000);
  EXPECT_EQ(Changes, 1);
  // A text that is no number leaves the value alone.
  EXPECT_THROW(Hash->SetValueFromString("abc"), EConvertError);
  EXPECT_EQ(Hash->Value(), 2000);
}

TEST(ComboArgument, SelectsCaptionIgnoringCase) {
  auto Combo = StyleCombo();
  // An index of -1 means that no caption is selected, and it prints as "N/A" rather than as an
  // empty text.
  EXPECT_EQ(Combo->Value(), -1);
  EXPECT_EQ(Combo->GetValueAsString(), "N/A");
  Combo->SetValueFromString("slow");
  EXPECT_EQ(Combo->Value(), 1);
  // Printing goes through the index to the stored caption, so the input "slow" comes back as
  // "Slow", spelled as it was added.
  EXPECT_EQ(Combo->GetValueAsString(), "Slow");
  Combo->SetValueFromString("FAST");
  EXPECT_EQ(Combo->Value(), 0);
  // An index past the captions prints like no selection.
  Combo->SetValue(7);
  EXPECT_EQ(Combo->GetValueAsString(), "N/A");
}

TEST(ComboArgument, FirstEqualCaptionWins) {
  TComboArgument Combo("c");
  Combo.SetCaptions({"a", "B", "b"});
  Combo.SetValueFromString("b");
  // Ignoring case, "b" matches both "B" at 1 and "b" at 2. The captions are tried in order, so 1
  // wins even though 2 is spelled exactly like the input.
  EXPECT_EQ(Combo.Value(), 1);
}

TEST(ArgumentKinds, SyntaxAfterTheName) {
  auto Combo = StyleCombo();
  auto Hash = HashInterval();
  TSwitchArgument Help("h");
  TStringArgument Name("name");
  TDirectoryArgument Dir("dir");
  TFileNameArgument File("ini");
  TButtonArgument Button("Clear Hash");
  TTimeArgument Time("t");
  TNumericalIntervalArgument Open("open");
  // The bounds stay at the full 64-bit range here; grouping is set so that the long numbers print
  // with commas under any locale.
  Open.NumericalInterval().SetDigitGrouping(TDigitGrouping::English());
  TComboArgument Empty("e");
  const struct {
    // The table holds references, so the arguments must be declared before it and live as long as
    // the loop runs.
    const TCustomArgument &Argument;
    std::string Text;
  } Cases[] = {
      {Help, "-h"},
      {*Hash, "-Hash <Interval [1..1,024]>"},
      {Open, "-open <Interval [-9,223,372,036,854,775,808..9,223,372,036,854,775,807]>"},
      {Name, "-name <text>"},
      {Dir, "-dir <directory>"},
      {File, "-ini <filename>"},
      {Button, "-Clear Hash"},
      {*Combo, "-Style [Fast|Slow|]"},
      {Empty, "-e []"},
      {Time, "-t <time>"},
  };
  // The syntax is a dash, the shortcut as it stands, and a tail that depends on the kind. Switches
  // and buttons have no tail. A combo puts a bar after every caption, the last one included, so
  // two captions give "[Fast|Slow|]" and none give "[]".
  for (const auto &Case : Cases)
    EXPECT_EQ(Case.Argument.GetArgumentShortcutAndSyntax(), Case.Text);
}

// A number in a set of its own, which no other class describes.
class TEvenArgument : public TNumericArgument {
public:
  using TNumericArgument::TNumericArgument;
  // TNumericArgument gets its allowed values through this virtual method, so a subclass can bring
  // its own set without being an interval argument.
  const TNumericalSet &NumericalSet() const override { return FSet; }

private:
  // Built with no bounds, so it holds every 64-bit value. The class is here for its kind and does
  // not test for even numbers.
  TNumericalInterval FSet;
};

// ArgumentAs finds exactly the classes that the argument is an instance of.
template <class TClass> void ExpectArgumentAsFollowsTheClass(const TCustomArgument &AArg) {
  // dynamic_cast serves as the yardstick: ArgumentAs must also find base classes of the argument's
  // class, and must return null for siblings. Comparing the two null checks covers both
  // directions.
  EXPECT_EQ(ArgumentAs<TClass>(&AArg) != nullptr, dynamic_cast<const TClass *>(&AArg) != nullptr)
      << AArg.Shortcut() << " as " << typeid(TClass).name();
}

// The fold over the comma operator runs the check once per class, from left to right. A failed
// expectation does not stop the rest, so one run shows all the mismatches.
template <class... TClasses> void ExpectArgumentAsFollowsTheClasses(const TCustomArgument &AArg) {
  (ExpectArgumentAsFollowsTheClass<TClasses>(AArg), ...);
}

TEST(ArgumentKinds, KindTellsTheClass) {
  auto Combo = StyleCombo();
  auto Hash = HashInterval();
  TSwitchArgument Help("h");
  // TEvenArgument names no kind itself, so akNumeric has to come from its base class.
  TEvenArgument Even("even");
  TStringArgument Name("name");
  TDirectoryArgument Dir("dir");
  TFileNameArgument File("ini");
  TButtonArgument Button("Clear Hash");
  TTimeArgument Time("t");
  const struct {
    const TCustomArgument &Argument;
    TArgumentKind Kind;
  } Cases[] = {
      {Help, TArgumentKind::akSwitch},
      {Even, TArgumentKind::akNumeric},
      {*Hash, TArgumentKind::akNumericalInterval},
      {Name, TArgumentKind::akString},
      {Dir, TArgumentKind::akDirectory},
      {File, TArgumentKind::akFileName},
      {Button, TArgumentKind::akButton},
      {*Combo, TArgumentKind::akCombo},
      {Time, TArgumentKind::akTime},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Case.Argument.Kind(), Case.Kind) << Case.Argument.Shortcut();
    // Ten classes against nine arguments make 90 pairs. A new argument class belongs both in this
    // list and in the table above, or its casts go untested.
    ExpectArgumentAsFollowsTheClasses<TSwitchArgument, TNumericArgument, TNumericalIntervalArgument,
                                      TStringArgument, TPathArgument, TDirectoryArgument,
                                      TFileNameArgument, TButtonArgument, TComboArgument,
                                      TTimeArgument>(Case.Argument);
  }
  // The cast gives nullptr a pointer type that the template can work with. Null in gives null out,
  // so a caller can look up and cast in one step and test once.
  EXPECT_EQ(ArgumentAs<TSwitchArgument>(static_cast<TCustomArgument *>(nullptr)), nullptr);
}

TEST(ArgumentKinds, NewArgumentState) {
  TStringArgument Name;
  EXPECT_EQ(Name.Description(), "???");
  EXPECT_EQ(Name.RequireCheck(), TRequireCheck::rcRequired);
  // A switch starts as optional, unlike the string argument above, so a list of plain switches has
  // no required arguments.
  EXPECT_EQ(TSwitchArgument().RequireCheck(), TRequireCheck::rcOptional);
  EXPECT_TRUE(TDirectoryArgument().MustExists());
  EXPECT_TRUE(TFileNameArgument().MustExists());
  TComboArgument Combo;
  EXPECT_EQ(Combo.Value(), -1);
  // The default index is 0 while the value is -1, so a new combo is not at its default. SetDefault
  // moves it to the first caption.
  EXPECT_EQ(Combo.DefaultValue(), 0);
  TNumericalIntervalArgument Number;
  // Unset bounds are the limits of int64_t, so no number that can be read is out of range.
  EXPECT_EQ(Number.NumericalInterval().MinimalValue(), INT64_MIN);
  EXPECT_EQ(Number.NumericalInterval().MaximalValue(), INT64_MAX);
}

// What each kind's setters do to OnChange. SetDefault never fires.
TEST(ArgumentKinds, OnChangeFiresPerKind) {
  struct {
    const char *Kind;
    std::function<std::unique_ptr<TCustomArgument>()> Make;
    // Gets the base class and casts down without a check. The cast must fit what Make builds in
    // the same row, otherwise the behaviour is undefined.
    std::function<void(TCustomArgument &)> Act;
    int Fired;
  } const Cases[] = {
      {"switch changed", [] { return std::make_unique<TSwitchArgument>("s"); },
       [](TCustomArgument &A) { A.SetValueFromString("true"); }, 1},
      {"switch same", [] { return std::make_unique<TSwitchArgument>("s"); },
       [](TCustomArgument &A) { A.SetValueFromString("false"); }, 0},
      {"switch twice", [] { return std::make_unique<TSwitchArgument>("s"); },
       [](TCustomArgument &A) {
         // The first call goes from false to true and fires; the second finds the same value and
         // stays quiet.
         static_cast<TSwitchArgument &>(A).SetValue(true);
         static_cast<TSwitchArgument &>(A).SetValue(true);
       },
       1},
      {"numeric", HashInterval,
       [](TCustomArgument &A) {
         // 16 fires, the second 16 is no change, and 32 through the setter fires again, which
         // makes 2.
         A.SetValueFromString("16");
         A.SetValueFromString("16");
         static_cast<TNumericArgument &>(A).SetValue(32);
       },
       2},
      {"numeric same", [] { return std::make_unique<TNumericalIntervalArgument>("n"); },
       [](TCustomArgument &A) { A.SetValueFromString("-0"); }, 0},
      {"string", [] { return std::make_unique<TStringArgument>("s"); },
       [](TCustomArgument &A) {
         // The comparison is case-sensitive: "a" fires, "a" again does not, and "A" does.
         A.SetValueFromString("a");
         A.SetValueFromString("a");
         A.SetValueFromString("A");
       },
       2},
      {"directory", [] { return std::make_unique<TDirectoryArgument>("d"); },
       [](TCustomArgument &A) {
         // Turned off so that the path need not exist on the machine. Reading a path from text
         // does not fire, while the setter in the "directory setter" case below does.
         static_cast<TDirectoryArgument &>(A).SetMustExists(false);
         A.SetValueFromString("/tmp");
       },
       0},
      {"file name", [] { return std::make_unique<TFileNameArgument>("f"); },
       [](TCustomArgument &A) {
         static_cast<TFileNameArgument &>(A).SetMustExists(false);
         A.SetValueFromString("/tmp/x");
       },
       0},
      {"directory setter", [] { return std::make_unique<TDirectoryArgument>("d"); },
       [](TCustomArgument &A) { static_cast<TStringArgument &>(A).SetValue("/tmp/"); }, 1},
      {"button", [] { return std::make_unique<TButtonArgument>("b"); },
       [](TCustomArgument &A) {
         // A button has no value that could stay the same, so both calls fire although their text
         // is equal.
         A.SetValueFromString("");
         A.SetValueFromString("");
       },
       2},
      {"combo", StyleCombo,
       [](TCustomArgument &A) {
         // The change is judged by index: -1 to 1 fires, "slow" finds 1 again and does not, and 0
         // fires.
         A.SetValueFromString("Slow");
         A.SetValueFromString("slow");
         static_cast<TComboArgument &>(A).SetValue(0);
       },
       2},
      {"time", [] { return std::make_unique<TTimeArgument>("t"); },
       [](TCustomArgument &A) {
         // Neither way of setting a time fires, even though both change the value.
         A.SetValueFromString("1:30");
         static_cast<TTimeArgument &>(A).SetValue(5);
       },
       0},
  };
  for (const auto &Case : Cases) {
    auto Argument = Case.Make();
    int Fired = 0;
    Argument->SetOnChange([&](TCustomArgument &) { ++Fired; });
    Case.Act(*Argument);
    EXPECT_EQ(Fired, Case.Fired) << Case.Kind;
    // Set back to zero so that the last check counts what SetDefault does and not what Act did.
    Fired = 0;
    Argument->SetDefault();
    EXPECT_TRUE(Argument->IsDefault()) << Case.Kind;
    EXPECT_EQ(Fired, 0) << Case.Kind;
  }
}

// The default text has the form of the value text, for every kind.
TEST(ArgumentKinds, DefaultValueAsStringPerKind) {
  auto Combo = StyleCombo();
  Combo->SetDefaultValue(1);
  auto OutOfRange = StyleCombo();
  // The default index is not checked against the captions. With two of them 5 is taken without an
  // error and prints "N/A", just as a selected index past the end does.
  OutOfRange->SetDefaultValue(5);
  TComboArgument NoCaptions("c");
  TSwitchArgument Switch("s");
  Switch.SetDefaultValue(true);
  auto Hash = HashInterval();
  // -42 lies below the minimum of 1. Neither setting the default nor going back to it checks the
  // bounds, so the number prints unchanged.
  Hash->SetDefaultValue(-42);
  TStringArgument Name("n");
  Name.SetDefaultValue("Stockfish 16");
  TDirectoryArgument Dir("d");
  Dir.SetDefaultValue("/opt/engines/");
  TButtonArgument Button("b");
  TTimeArgument Time("t");
  // Times print in seconds, so 1500 milliseconds give "1.5".
  Time.SetDefaultValue(TimeSpanFromMilliseconds(1500));
  TTimeArgument ZeroTime("z");
  const struct {
    TCustomArgument &Argument;
    std::string Text;
  } Cases[] = {
      {Switch, "true"}, {*Hash, "-42"},   {Name, "Stockfish 16"}, {Dir, "/opt/engines/"},
      {Button, ""},     {*Combo, "Slow"}, {*OutOfRange, "N/A"},   {NoCaptions, "N/A"},
      {Time, "1.5"},    {ZeroTime, "0"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Case.Argument.GetDefaultValueAsString(), Case.Text) << Case.Argument.Shortcut();
    // Taking over the default must give the same text from GetValueAsString, which ties the two
    // formatting paths together for each kind.
    Case.Argument.SetDefault();
    EXPECT_EQ(Case.Argument.GetValueAsString(), Case.Text) << Case.Argument.Shortcut();
  }
}

TEST(ArgumentKinds, ReadingValuesMarksSomeKindsUsed) {
  struct {
    const char *Kind;
    std::function<std::unique_ptr<TCustomArgument>()> Make;
    // Reads through a const reference, which shows that the used mark can change on an argument
    // the caller may not otherwise modify.
    std::function<void(const TCustomArgument &)> Read;
    bool Used;
  } const Cases[] = {
      {"numeric value", HashInterval,
       [](const TCustomArgument &A) { (void)static_cast<const TNumericArgument &>(A).Value(); },
       true},
      {"numeric text", HashInterval, [](const TCustomArgument &A) { A.GetValueAsString(); }, true},
      {"string value", [] { return std::make_unique<TStringArgument>("s"); },
       [](const TCustomArgument &A) { (void)static_cast<const TStringArgument &>(A).Value(); },
       true},
      {"file text", [] { return std::make_unique<TFileNameArgument>("f"); },
       [](const TCustomArgument &A) { A.GetValueAsString(); }, true},
      {"time text", [] { return std::make_unique<TTimeArgument>("t"); },
       [](const TCustomArgument &A) { A.GetValueAsString(); }, true},
      {"exists", [] { return std::make_unique<TButtonArgument>("b"); },
       [](const TCustomArgument &A) { (void)A.Exists(); }, true},
      {"exists unmarked", [] { return std::make_unique<TButtonArgument>("b"); },
       [](const TCustomArgument &A) { (void)A.ExistsNoUsed(); }, false},
      {"switch", [] { return std::make_unique<TSwitchArgument>("s"); },
       [](const TCustomArgument &A) {
         (void)static_cast<const TSwitchArgument &>(A).Value();
         // Neither the value nor its text marks a switch, unlike the numeric, string and time
         // kinds above.
         A.GetValueAsString();
       },
       false},
      {"combo", StyleCombo,
       [](const TCustomArgument &A) {
         (void)static_cast<const TComboArgument &>(A).Value();
         A.GetValueAsString();
       },
       false},
      {"defaults", HashInterval,
       [](const TCustomArgument &A) {
         (void)A.IsDefault();
         // Comparing with the default and printing the default do not count as reading the value,
         // so they can be used in reports without hiding an unused argument.
         A.GetDefaultValueAsString();
       },
       false},
  };
  for (const auto &Case : Cases) {
    auto Argument = Case.Make();
    Case.Read(*Argument);
    // Each argument is new and has had just its own Read called, so a mark here can come from
    // nowhere else.
    EXPECT_EQ(Argument->Used(), Case.Used) << Case.Kind;
  }
}

TEST(TimeArgument, StoresMillisecondsAsTicks) {
  TTimeArgument Time("t");
  Time.SetValueFromString("1:30");
  // "1:30" is one minute and 30 seconds, so 90 seconds or 90000 milliseconds.
  EXPECT_EQ(Time.Value(), TimeSpanFromMilliseconds(90000));
  Time.SetValueFromString("0.25");
  // A number without a colon is in seconds, so a quarter of one is 250 milliseconds.
  EXPECT_EQ(Time.Value(), TimeSpanFromMilliseconds(250));
  EXPECT_EQ(Time.GetValueAsString(), "0.25");
}

} // namespace
} // namespace rw
