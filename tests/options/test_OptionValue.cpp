// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "options/uOptionValue.h"
#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace rw {
namespace {

// What an engine announces, as an argument the dialog edits, becomes a
// plain value and back without losing kind, value, default, range or
// captions.
TEST(OptionValue, EveryKindGoesToAValueAndBack) {
  TArguments Announced;
  // Only the default is set here, so the expected row reads "false" beside a default of "true":
  // giving a default does not change the value.
  auto &Ponder = Announced.Add(std::make_unique<TSwitchArgument>("Ponder"));
  Ponder.SetDefaultValue(true);
  auto &Hash = Announced.Add(std::make_unique<TNumericalIntervalArgument>("Hash"));
  // The value set below sits exactly on the lower bound, and the upper one is the largest 64-bit
  // number, so a narrower type on the way would show.
  Hash.NumericalInterval() = TNumericalInterval(-5, INT64_MAX);
  Hash.SetDefaultValue(16);
  Hash.SetValue(-5);
  auto &Style = Announced.Add(std::make_unique<TStringArgument>("Style"));
  Style.SetDefaultValue("solid");
  Style.SetValue("ein \"wilder\" Stil, äöü");
  Announced.Add(std::make_unique<TFileNameArgument>("Book")).SetValue("no/such/file.bin");
  Announced.Add(std::make_unique<TDirectoryArgument>("SyzygyPath")).SetValue("tables");
  Announced.Add(std::make_unique<TButtonArgument>("Clear Hash"));
  auto &Variant = Announced.Add(std::make_unique<TComboArgument>("UCI_Variant"));
  // The numbers set below are indexes into this list: 2 picks the caption with quotes and a comma.
  // The value form holds the caption's text, not its index.
  Variant.SetCaptions({"normal", "crazyhouse", "a \"quoted\", one"});
  Variant.SetDefaultValue(0);
  Variant.SetValue(2);
  auto &Unchosen = Announced.Add(std::make_unique<TComboArgument>("Unchosen"));
  Unchosen.SetCaptions({"x"});
  // An index of -1 stands for no choice and comes out as an empty value, while the default, which
  // was not set, comes out as the first caption, "x".
  Unchosen.SetValue(-1);
  auto &Delay = Announced.Add(std::make_unique<TTimeArgument>("Delay"));
  Delay.SetDefaultValue(7);
  Delay.SetValue(123456789);

  const TOptionValues Values = OptionValuesOf(Announced);
  using enum TArgumentKind;
  const TOptionValues Expected = {
      {"Ponder", akSwitch, "false", "true", {}, {}, {}},
      {"Hash", akNumericalInterval, "-5", "16", -5, INT64_MAX, {}},
      {"Style", akString, "ein \"wilder\" Stil, äöü", "solid", {}, {}, {}},
      {"Book", akFileName, "no/such/file.bin", "", {}, {}, {}},
      {"SyzygyPath", akDirectory, "tables", "", {}, {}, {}},
      {"Clear Hash", akButton, "", {}, {}, {}, {}},
      {"UCI_Variant",
       akCombo,
       "a \"quoted\", one",
       "normal",
       {},
       {},
       std::vector<std::string>{"normal", "crazyhouse", "a \"quoted\", one"}},
      {"Unchosen", akCombo, "", "x", {}, {}, std::vector<std::string>{"x"}},
      {"Delay", akTime, "123456789", "7", {}, {}, {}},
  };
  // The loop indexes both lists by the length of Values, so a difference in length has to end the
  // test here.
  ASSERT_EQ(Values.size(), Expected.size());
  for (size_t I = 0; I < Values.size(); ++I)
    EXPECT_TRUE(Values[I] == Expected[I]) << Expected[I].Name;

  const std::unique_ptr<TArguments> Edited = MakeArguments(Values);
  EXPECT_TRUE(Edited->OwnsObjects());
  EXPECT_TRUE(OptionValuesOf(*Edited) == Values);
  // The dialog edits the arguments: the edit is in the values made anew.
  Edited->FindByString("UCI_Variant")->SetValueFromString("crazyhouse");
  // Values keep the order in which arguments were added, which puts UCI_Variant at index 6. An
  // argument added before it shifts this.
  EXPECT_EQ(OptionValuesOf(*Edited)[6].Value, "crazyhouse");
}

TEST(OptionValue, KindNamesAreTheFileFormats) {
  // Two of these kinds sharing one name would fail, since a name leads back to a single kind.
  for (TArgumentKind Kind :
       {TArgumentKind::akSwitch, TArgumentKind::akNumericalInterval, TArgumentKind::akString,
        TArgumentKind::akDirectory, TArgumentKind::akFileName, TArgumentKind::akButton,
        TArgumentKind::akCombo, TArgumentKind::akTime})
    EXPECT_EQ(OptionKindOf(OptionKindName(Kind)), Kind) << OptionKindName(Kind);
  // A number in a set of its own is written as a range with no bounds.
  EXPECT_STREQ(OptionKindName(TArgumentKind::akNumeric), "interval");
  // An unknown name throws instead of falling back to some kind.
  EXPECT_THROW(OptionKindOf("slider"), EConvertError);
}

} // namespace
} // namespace rw
