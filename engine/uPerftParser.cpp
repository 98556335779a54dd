// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uPerftParser.h"

#include "services/uText.h"

#include <string_view>

namespace rw {

// Looks for three markers in a fixed order and reports the number behind the first one found, once
// per parser. FDone latches that count, while FText still changes with each later line.
TParsedLine TPerftParser::Parse(const std::string &AText) {
  FText = UpperCaseAscii(AText);
  TParsedLine Result;
  for (const char *Marker : {"NODES SEARCHED:", "=", "TOTAL"}) {
    const size_t Found = FindFrom(Marker, FText, 1);
    if (Found == 0)
      continue;
    size_t Position = Found + std::string_view(Marker).size();
    const int64_t Number = ReadInt64(FText, Position);
    if (!FDone) {
      FValue = static_cast<uint64_t>(Number);
      FDone = true;
      Result.emplace_back(TPerftCount{FValue});
    }
  }
  return Result;
}

} // namespace rw
