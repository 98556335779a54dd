// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uEngineFactory.h"

#include "engine/uAutodetectEngineProtocol.h"
#include "engine/uUCI.h"
#include "engine/uWinBoard.h"

namespace rw {

std::unique_ptr<TCustomDialect> MakeDialect(TEngineDialect ADialect) {
  switch (ADialect) {
  case TEngineDialect::edXBoard:
    return std::make_unique<TWinBoardDialect>();
  case TEngineDialect::edUCI:
    return std::make_unique<TUCIDialect>();
  // Breaks to the return below the switch, so a value outside the enumeration also gets the
  // detecting dialect.
  case TEngineDialect::edAutodetect:
    break;
  }
  return std::make_unique<TAutodetectDialect>(&MakeInitParser);
}

std::shared_ptr<TCustomParser> MakeInitParser(TEngineDialect ADialect) {
  // The dialect is a temporary that dies with this statement, so the returned parser must not keep
  // a pointer to it.
  return MakeDialect(ADialect)->MakeInitParser();
}

} // namespace rw
