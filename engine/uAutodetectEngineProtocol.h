// The one place that tells UCI and XBoard engines apart by what they print.
#pragma once

#include "engine/uCustomParser.h"
#include "engine/uEngineDialect.h"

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

} // namespace rw
