// SPDX-License-Identifier: GPL-3.0-or-later
// Levels of log entries and of messages for the user.
#pragma once

#include <string>

namespace rw {

enum class TMessageLevel {
  mlConfirmation,
  mlDebug,
  mlInformation,
  mlWarning,
  mlError,
  mlFatalError,
  mlNone
};

// "Confirmation", "Debug", ..., "Fatal Error", "None".
const char *MessageLevelName(TMessageLevel ALevel);
// The letter that marks the level in log lines: C, D, I, W, E, F, N.
char MessageLevelMark(TMessageLevel ALevel);

} // namespace rw
