// SPDX-License-Identifier: GPL-3.0-or-later
// Picks a perft node count out of engine output.
#pragma once

#include "engine/uCustomParser.h"

#include <cstdint>
#include <string>

namespace rw {

// The count is the number after the first of "NODES SEARCHED:", "=" or
// "TOTAL" (any letter case) in the first line that holds one; later lines
// report nothing.
class TPerftParser : public TCustomParser {
public:
  bool Done() const { return FDone; }
  uint64_t Value() const { return FValue; }
  // The last line parsed, upper-cased.
  const std::string &Text() const { return FText; }
  void SetText(const std::string &AValue) { FText = AValue; }

  TParsedLine Parse(const std::string &AText) override;

private:
  bool FDone = false;
  uint64_t FValue = 0;
  std::string FText;
};

} // namespace rw
