// SPDX-License-Identifier: GPL-3.0-or-later
// The parser side of an engine conversation: an object that reads one output
// line at a time and returns what it meant.
#pragma once

#include "engine/uEngineMessage.h"

#include <string>

namespace rw {

// Interprets the engine's output, one line per call.
class TCustomParser {
public:
  TCustomParser() = default;
  virtual ~TCustomParser() = default;
  TCustomParser(const TCustomParser &) = delete;
  TCustomParser &operator=(const TCustomParser &) = delete;

  // Called on the reader thread, never concurrently for one conversation.
  virtual TParsedLine Parse(const std::string &AText) = 0;
};

// The base of every dialect parser: what a line raises ends the line with a
// protocol error after what was read before it, so a bad option on a
// feature line loses the features after it, not those before.
class TExternalEngineParser : public TCustomParser {
public:
  TParsedLine Parse(const std::string &AText) final;

protected:
  virtual void ParseLine(const std::string &AText, TParsedLine &AResult) = 0;
};

} // namespace rw
