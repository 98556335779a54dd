// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that tells UCI and XBoard engines apart by what they print.
#pragma once

#include "engine/uCustomDialect.h"
#include "engine/uCustomParser.h"
#include "engine/uEngineDialect.h"
#include "engine/uWinBoard.h"

#include <memory>
#include <optional>
#include <string>

namespace rw {

// The dialect a line of an engine's answer to its greeting belongs to:
// "option...", "id..." or exactly "uciok" is UCI, "feature..." is XBoard;
// anything else decides nothing.
std::optional<TEngineDialect> DetectDialect(const std::string &ALine);

// Makes the parser that reads a dialect's answer to its greeting.
using TInitParserMaker = std::shared_ptr<TCustomParser> (*)(TEngineDialect);

// Waits for the engine's first recognisable answer, then hands over to the
// initialisation parser of its dialect, which reads that same line.
class TAutodetectEngineProtocol : public TExternalEngineParser {
public:
  explicit TAutodetectEngineProtocol(TInitParserMaker AMakeInitParser)
      : FMakeInitParser(AMakeInitParser) {}

protected:
  void ParseLine(const std::string &AText, TParsedLine &AResult) override;

private:
  TInitParserMaker FMakeInitParser;
};

// Both greetings at once, "uci", "xboard" and "protover 2", with the writer
// that can only quit: until the engine has answered, no other command has a
// dialect to be written in. Nothing is sent that waits for an answer, so
// only XBoard's "feature done=0" changes the readiness wait.
class TAutodetectDialect : public TCustomDialect {
public:
  explicit TAutodetectDialect(TInitParserMaker AMakeInitParser)
      : FMakeInitParser(AMakeInitParser) {}

  std::unique_ptr<TCustomWriter> MakeWriter() const override;
  std::shared_ptr<TCustomParser> MakeInitParser() const override;
  void Greet(TDialectHost &AHost, TCustomWriter &AWriter) override;
  bool Note(const TEngineMessage &AMessage) override { return FXBoardRule.Note(AMessage); }
  bool SilenceEndsWait() const override { return FXBoardRule.SilenceEndsWait(); }

private:
  TInitParserMaker FMakeInitParser;
  TWinBoardDialect FXBoardRule;
};

} // namespace rw
