// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uCustomParser.h"

#include <exception>

namespace rw {

// Turns whatever ParseLine throws into a closing error message; Result is declared outside the
// try, so entries appended before the throw survive.
TParsedLine TExternalEngineParser::Parse(const std::string &AText) {
  TParsedLine Result;
  try {
    ParseLine(AText, Result);
  } catch (const std::exception &E) {
    Result.emplace_back(TProtocolErrorText{E.what()});
  } catch (...) {
    Result.emplace_back(TProtocolErrorText{"Unknown error"});
  }
  return Result;
}

} // namespace rw
