// SPDX-License-Identifier: GPL-3.0-or-later
// The protocols a conversation can speak.
#pragma once

namespace rw {

enum class TEngineDialect {
  edXBoard,
  edUCI,
  // Both greetings at once; the engine's first recognisable answer decides.
  edAutodetect
};

} // namespace rw
