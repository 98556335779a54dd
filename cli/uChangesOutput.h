// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan changed, as rookwell-cli scan --changes prints it: the new,
// changed and gone engines only, with what changed.
#pragma once

#include "catalogue/uRookwell.h"

#include <ostream>
#include <string>
#include <vector>

namespace rw {

// AFormat: "table", "csv", "json" or "jsonl". AGone: the engines the scan
// found gone.
void WriteChanges(std::ostream &AOut, const std::vector<const TEngine *> &AEngines,
                  const std::vector<TFileName> &AGone, const std::string &AFormat);

} // namespace rw
