// SPDX-License-Identifier: GPL-3.0-or-later
// What a parser returned, written out as text, so that tables of engine
// lines can list what each line must mean.
#pragma once

#include "engine/uAutodetectEngineProtocol.h"
#include "engine/uEngineMessage.h"
#include "engine/uPerftParser.h"
#include "engine/uUCI.h"
#include "engine/uWinBoard.h"
#include "options/uArgumentKinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace rw::test {

// Writes parser results out as short strings and checks table rows against them. ExpectMeanings
// sends a line through a new parser and MessageTexts turns each resulting message into one string
// through MessageText, which calls on SearchInfoText, StatusText and ParserKind for the nested
// parts. ExpectArgumentLine instead looks into the option object itself, because the text shows
// only shortcut and default. The strings are compared whole, so changing a word or the order of
// fields here changes what the tables must say.
inline std::string ParserKind(const TCustomParser *AParser) {
  if (dynamic_cast<const TUCIReaderInit *>(AParser))
    return "UCI init";
  if (dynamic_cast<const TUCIParser *>(AParser))
    return "UCI search";
  if (dynamic_cast<const TWinBoardReaderInit *>(AParser))
    return "XBoard init";
  if (dynamic_cast<const TWinBoardParser *>(AParser))
    return "XBoard search";
  if (dynamic_cast<const TAutodetectEngineProtocol *>(AParser))
    return "autodetect";
  return AParser ? "other" : "none";
}

// The bound's numeric value is the index into the words, so 0 prints "none" and 3 prints "upper";
// the table must keep the enumeration's order and length.
inline std::string StatusText(const TSubtreeStatus &AStatus) {
  static const char *const Bounds[] = {"none", "exact", "lower", "upper"};
  return "score " + std::to_string(AStatus.Score) + " " + Bounds[int(AStatus.ScoreBound)];
}

// Fields the engine did not send leave no trace, while a zero that was sent is printed. The order
// is fixed whatever order the line had: depth 1 and nodes 20 give "info depth 1 nodes 20".
inline std::string SearchInfoText(const TSearchInfo &AInfo) {
  std::string Result = "info";
  if (AInfo.Depth)
    Result +=
        std::string(AInfo.DepthLast ? " depth-last " : " depth ") + std::to_string(*AInfo.Depth);
  if (AInfo.SelDepth)
    Result += " seldepth " + std::to_string(*AInfo.SelDepth);
  if (AInfo.Nodes)
    Result += " nodes " + std::to_string(*AInfo.Nodes);
  if (AInfo.HashFull)
    Result += " hashfull " + std::to_string(*AInfo.HashFull);
  if (AInfo.Variation) {
    Result += " " + StatusText(AInfo.Variation->Status) + " pv";
    // Brackets show where each move begins and ends, so a stray space inside a move, or two moves
    // taken as one, changes the text.
    for (const std::string &Move : AInfo.Variation->Moves)
      Result += " [" + Move + "]";
  }
  return Result;
}

// Options show as their syntax, which names kind, default and bounds.
inline std::string MessageText(const TEngineMessage &AMessage) {
  // The lambda names its return type because std::visit needs the same type from every
  // alternative, and a branch such as "ready" would otherwise give a character pointer. The last
  // branch takes whatever is not listed above it: a new alternative with a Text member would print
  // as an error, one without it would not compile.
  return std::visit(
      [](const auto &AValue) -> std::string {
        using T = std::decay_t<decltype(AValue)>;
        if constexpr (std::is_same_v<T, TEngineName>)
          return "name " + AValue.Text;
        else if constexpr (std::is_same_v<T, TEngineAuthor>)
          return "author " + AValue.Text;
        else if constexpr (std::is_same_v<T, TEngineOption>)
          return "option " + AValue.Argument->Shortcut() + " = " +
                 AValue.Argument->GetDefaultValueAsString();
        else if constexpr (std::is_same_v<T, TEngineVariants>) {
          std::string Text = "variants";
          for (const std::string &Name : AValue.Names)
            Text += " " + Name;
          return Text;
        } else if constexpr (std::is_same_v<T, TEngineFeature>)
          return "feature " + AValue.Name;
        else if constexpr (std::is_same_v<T, TEngineReady>)
          return "ready";
        else if constexpr (std::is_same_v<T, TReadyOk>)
          return "readyok";
        else if constexpr (std::is_same_v<T, TMoreTimeRequest>)
          return "more time";
        else if constexpr (std::is_same_v<T, TSearchInfo>)
          return SearchInfoText(AValue);
        else if constexpr (std::is_same_v<T, TBestMove>)
          return "bestmove " + AValue.Move;
        else if constexpr (std::is_same_v<T, TPerftCount>)
          return "perft " + std::to_string(AValue.Nodes);
        else if constexpr (std::is_same_v<T, TParserSwitch>)
          return "switch to " + ParserKind(AValue.Next.get());
        else if constexpr (std::is_same_v<T, TParseWarning>)
          return "warning " + AValue.Text;
        else
          return "error " + AValue.Text;
      },
      AMessage);
}

// Keeps the order of the messages; a line that means nothing gives an empty list.
inline std::vector<std::string> MessageTexts(const TParsedLine &ALine) {
  std::vector<std::string> Result;
  for (const TEngineMessage &Message : ALine)
    Result.push_back(MessageText(Message));
  return Result;
}

// An option line and the argument it must give, or the error it must raise.
struct TArgumentRow {
  const char *Line;
  const char *Kind; // as ArgumentKind names it, empty when the line fails
  // Must not be null even in a row that expects an error, since ArgumentRowName makes a string of
  // it.
  const char *Shortcut;
  const char *Default; // GetDefaultValueAsString
  // The bounds are compared only for a numerical interval, Captions only for a combo; other kinds
  // ignore them.
  int64_t Min = 0;
  int64_t Max = 0;
  std::vector<std::string> Captions = {};
  // Compared only when Kind is empty.
  const char *Error = "";
};

inline std::string ArgumentKind(const TCustomArgument &AArgument) {
  switch (AArgument.Kind()) {
  case TArgumentKind::akNumericalInterval:
    return "spin";
  case TArgumentKind::akSwitch:
    return "check";
  case TArgumentKind::akCombo:
    return "combo";
  case TArgumentKind::akButton:
    return "button";
  case TArgumentKind::akFileName:
    return "file";
  case TArgumentKind::akDirectory:
    return "path";
  case TArgumentKind::akString:
    return "string";
  default:
    // A kind without a word here yields the type's implementation-defined name, which matches no
    // expected word and shows up in the failure.
    return typeid(AArgument).name();
  }
}

// The row's line through AParser must give exactly one option or one error.
inline void ExpectArgumentLine(TCustomParser &AParser, const TArgumentRow &ARow) {
  TParsedLine Meaning = AParser.Parse(ARow.Line);
  // The size is checked first because the code below reads element 0. A failed ASSERT leaves only
  // this function, not the calling test.
  ASSERT_EQ(Meaning.size(), 1u) << "one option or one error, nothing else";
  if (*ARow.Kind == '\0') {
    const auto *Error = std::get_if<TProtocolErrorText>(&Meaning[0]);
    ASSERT_NE(Error, nullptr) << MessageText(Meaning[0]);
    EXPECT_EQ(Error->Text, ARow.Error);
    return;
  }
  // Option points into Meaning, which therefore has to live until the last check.
  const auto *Option = std::get_if<TEngineOption>(&Meaning[0]);
  ASSERT_NE(Option, nullptr) << MessageText(Meaning[0]);
  const TCustomArgument &Argument = *Option->Argument;
  EXPECT_EQ(ArgumentKind(Argument), ARow.Kind);
  EXPECT_EQ(Argument.Shortcut(), ARow.Shortcut);
  EXPECT_EQ(Argument.GetDefaultValueAsString(), ARow.Default);
  EXPECT_TRUE(Argument.IsDefault()) << "the value starts at the default";
  if (const auto *Number = ArgumentAs<TNumericalIntervalArgument>(&Argument)) {
    EXPECT_EQ(Number->NumericalInterval().MinimalValue(), ARow.Min);
    EXPECT_EQ(Number->NumericalInterval().MaximalValue(), ARow.Max);
  }
  if (const auto *Combo = ArgumentAs<TComboArgument>(&Argument)) {
    EXPECT_EQ(Combo->Captions(), ARow.Captions);
  }
}

// Failures show the engine's line.
inline void PrintTo(const TArgumentRow &ARow, std::ostream *AStream) {
  *AStream << ARow.Line;
}

// Test names say which row it is: its number, the option and its kind.
inline std::string ArgumentRowName(const ::testing::TestParamInfo<TArgumentRow> &AInfo) {
  // The index keeps names unique when two rows share an option. Row 3 with shortcut "Clear Hash"
  // and kind "button" becomes "Row3_ClearHashbutton".
  std::string Name = "Row" + std::to_string(AInfo.index) + "_";
  for (const char Char : std::string(AInfo.param.Shortcut))
    if (std::isalnum(static_cast<unsigned char>(Char)))
      Name += Char;
  return Name + (*AInfo.param.Kind ? AInfo.param.Kind : "error");
}

// One line of real engine output and what it must mean.
struct TLineRow {
  const char *Line;
  std::vector<std::string> Meaning;
};

// Each row through a fresh parser from AMakeParser.
template <class F> void ExpectMeanings(F AMakeParser, const std::vector<TLineRow> &ARows) {
  for (const TLineRow &Row : ARows) {
    // A new parser for each row keeps state left by one line from changing the meaning of the
    // next.
    auto Parser = AMakeParser();
    EXPECT_EQ(MessageTexts(Parser->Parse(Row.Line)), Row.Meaning) << "'" << Row.Line << "'";
  }
}

} // namespace rw::test
