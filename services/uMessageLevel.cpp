// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uMessageLevel.h"

namespace rw {

// Looks up a level's name or letter with the enum value as index, so both tables must keep the
// enum's order.
const char *MessageLevelName(TMessageLevel ALevel) {
  static const char *const Names[] = {"Confirmation", "Debug", "Information", "Warning",
                                      "Error",        "Fatal Error", "None"};
  return Names[int(ALevel)];
}

char MessageLevelMark(TMessageLevel ALevel) { return "CDIWEFN"[int(ALevel)]; }

} // namespace rw
