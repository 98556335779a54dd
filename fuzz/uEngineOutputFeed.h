// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the engine protocol fuzz targets: hands fuzz input to a
// conversation the way an engine's output reaches it, and reads back what the
// parsers stored.
#pragma once

#include "engine/uExternalEngine.h"
#include "options/uCustomArgument.h"
#include "services/uExternalApplication.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace rw::fuzz {

inline void Check(bool ACondition) {
  if (!ACondition)
    __builtin_trap();
}

// Decoded as the reader thread decodes UTF-8 output, cut into lines by the
// process's own splitter, each line through the conversation's line handler.
// AAfterLine runs after each line, as the caller's thread would between lines.
inline void FeedOutput(TExternalEngine &AEngine, const uint8_t *AData, size_t ASize,
                       const std::function<void()> &AAfterLine = {}) {
  TTextDecoder Decoder("UTF-8");
  TOutputLineSplitter Splitter;
  const std::string Text =
      Decoder.Decode(reinterpret_cast<const char *>(AData), ASize) + Decoder.Finish();
  Splitter.Add(Text, [&](const std::string &ALine) {
    AEngine.ReadLine(ALine);
    if (AAfterLine)
      AAfterLine();
  });
}

// Everything a user sees of the options an engine announced. Each was set to
// its default when it was added, except the one named AWithoutDefault.
inline void ReadBackOptions(const TExternalEngine &AEngine, const char *AWithoutDefault = "") {
  const auto &Options = *AEngine.Options();
  for (int I = 0; I < Options.DefinedCount(); ++I) {
    TCustomArgument &Option = Options.Get(I);
    Check(Option.IsDefault() || Option.Shortcut() == AWithoutDefault);
    (void)Option.GetSyntax();
    (void)Option.Preview();
    (void)Option.GetDefaultValueAsString();
    (void)Option.GetValueAsString();
    Check(Options.FindByString(Option.Shortcut()) != nullptr);
  }
}

// The search as the probe reads it.
inline void ReadBackAnalysis(const TExternalEngine &AEngine) {
  const TAnalysisInfo &Info = AEngine.AnalysisInfo();
  (void)Info.Depth();
  (void)Info.SelDepth();
  (void)Info.Nodes();
  (void)Info.BestMove();
  (void)Info.BestMoveSince();
  (void)Info.HashNew();
  (void)Info.EstimateNextDepthElapsedTime();
  (void)Info.EstimateNextDepthNodes();
  const int Count = Info.AnalysisCount();
  Check(Count >= 0);
  Check((Info.ActualAnalysis() != nullptr) == (Count > 0));
  Check(Info.LastAnalysis() == Info.GetAnalysis(Count - 1));
  for (int I = 0; I < Count; ++I) {
    PAnalysis Analysis = Info.GetAnalysis(I);
    Check(Analysis != nullptr);
    Check(Analysis->ActMove == static_cast<uint8_t>(Analysis->Moves.size()));
    (void)NodesPerSecond(*Analysis);
  }
  (void)Info.ActualAnalysisToString("");
  (void)AEngine.ProtocolError();
}

} // namespace rw::fuzz
