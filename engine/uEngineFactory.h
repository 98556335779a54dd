// Picks the writer and the parser a conversation needs for a dialect.
#pragma once

#include "engine/uCustomParser.h"
#include "engine/uCustomWriter.h"
#include "engine/uEngineDialect.h"

#include <memory>

namespace rw {

struct TDialectParts {
  std::unique_ptr<TCustomWriter> Writer;
  // Reads the answer to the dialect's greeting.
  std::shared_ptr<TCustomParser> Parser;
};

// The detecting start gets the writer that can only quit: until the engine
// has answered, no other command has a dialect to be written in.
TDialectParts MakeDialect(TEngineDialect ADialect);
std::shared_ptr<TCustomParser> MakeInitParser(TEngineDialect ADialect);

} // namespace rw
