// SPDX-License-Identifier: GPL-3.0-or-later
// Picks the dialect a conversation speaks.
#pragma once

#include "engine/uCustomDialect.h"
#include "engine/uCustomParser.h"
#include "engine/uEngineDialect.h"

#include <memory>

namespace rw {

std::unique_ptr<TCustomDialect> MakeDialect(TEngineDialect ADialect);
// The parser that reads the answer to a dialect's greeting.
std::shared_ptr<TCustomParser> MakeInitParser(TEngineDialect ADialect);

} // namespace rw
