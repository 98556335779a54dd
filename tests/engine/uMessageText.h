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

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace rw::test {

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

inline std::string StatusText(const TSubtreeStatus &AStatus) {
  static const char *const Bounds[] = {"none", "exact", "lower", "upper"};
  return "score " + std::to_string(AStatus.Score) + " " + Bounds[int(AStatus.ScoreBound)];
}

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
    for (const std::string &Move : AInfo.Variation->Moves)
      Result += " [" + Move + "]";
  }
  return Result;
}

// Options show as their syntax, which names kind, default and bounds.
inline std::string MessageText(const TEngineMessage &AMessage) {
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

inline std::vector<std::string> MessageTexts(const TParsedLine &ALine) {
  std::vector<std::string> Result;
  for (const TEngineMessage &Message : ALine)
    Result.push_back(MessageText(Message));
  return Result;
}

// One line of real engine output and what it must mean.
struct TLineRow {
  const char *Line;
  std::vector<std::string> Meaning;
};

// Each row through a fresh parser from AMakeParser.
template <class F> void ExpectMeanings(F AMakeParser, const std::vector<TLineRow> &ARows) {
  for (const TLineRow &Row : ARows) {
    auto Parser = AMakeParser();
    EXPECT_EQ(MessageTexts(Parser->Parse(Row.Line)), Row.Meaning) << "'" << Row.Line << "'";
  }
}

} // namespace rw::test
