// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uAutodetectEngineProtocol.h"

#include "services/uText.h"

#include <iterator>

namespace rw {

// Tells the dialect from the first telling line and passes the engine on to that dialect's parser.
// Undecided lines add nothing to the result, so this parser simply meets the next one. A match
// puts the parser switch ahead of the successor's messages for the same line.
std::optional<TEngineDialect> DetectDialect(const std::string &ALine) {
  if (StartsWithAt("option", ALine, 1) || StartsWithAt("id", ALine, 1) || ALine == "uciok")
    return TEngineDialect::edUCI;
  if (StartsWithAt("feature", ALine, 1))
    return TEngineDialect::edXBoard;
  return std::nullopt;
}

void TAutodetectEngineProtocol::ParseLine(const std::string &AText, TParsedLine &AResult) {
  const std::optional<TEngineDialect> Dialect = DetectDialect(AText);
  if (!Dialect)
    return;
  // The switch message and the call below share this one object, so state it gathers from this
  // line is kept for later lines.
  std::shared_ptr<TCustomParser> Successor = FMakeInitParser(*Dialect);
  AResult.emplace_back(TParserSwitch{Successor});
  // The successor's own switch, if this line ends its part too, comes after
  // ours and wins.
  TParsedLine Rest = Successor->Parse(AText);
  AResult.insert(AResult.end(), std::make_move_iterator(Rest.begin()),
                 std::make_move_iterator(Rest.end()));
}

std::unique_ptr<TCustomWriter> TAutodetectDialect::MakeWriter() const {
  return std::make_unique<TStartWriter>();
}

std::shared_ptr<TCustomParser> TAutodetectDialect::MakeInitParser() const {
  return std::make_shared<TAutodetectEngineProtocol>(FMakeInitParser);
}

// Goes straight to the host, since this dialect's writer can send nothing but "quit".
void TAutodetectDialect::Greet(TDialectHost &AHost, TCustomWriter & /*AWriter*/) {
  AHost.SendCommand("uci");
  AHost.SendCommand("xboard");
  AHost.SendCommand("protover 2");
}

} // namespace rw
