#include "engine/uEngineFactory.h"

#include "engine/uAutodetectEngineProtocol.h"
#include "engine/uUCI.h"
#include "engine/uWinBoard.h"

namespace rw {

namespace {

std::unique_ptr<TCustomWriter> MakeWriter(TEngineDialect ADialect) {
  switch (ADialect) {
  case TEngineDialect::edXBoard:
    return std::make_unique<TWinBoardWriter>();
  case TEngineDialect::edUCI:
    return std::make_unique<TUCIWriter>();
  case TEngineDialect::edAutodetect:
    break;
  }
  return std::make_unique<TStartWriter>();
}

} // namespace

std::shared_ptr<TCustomParser> MakeInitParser(TEngineDialect ADialect) {
  switch (ADialect) {
  case TEngineDialect::edXBoard:
    return std::make_shared<TWinBoardReaderInit>();
  case TEngineDialect::edUCI:
    return std::make_shared<TUCIReaderInit>();
  case TEngineDialect::edAutodetect:
    break;
  }
  return std::make_shared<TAutodetectEngineProtocol>(&MakeInitParser);
}

TDialectParts MakeDialect(TEngineDialect ADialect) {
  return {MakeWriter(ADialect), MakeInitParser(ADialect)};
}

} // namespace rw
