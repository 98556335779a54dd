// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as an aligned table for a person at a terminal: the columns
// that matter most first, as many as fit, long cells cut short; columns
// that no row fills are left out.
#pragma once

#include "catalogue/uEngine.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace rw {

// How many columns a line of the terminal behind ADescriptor holds; 0 when
// it is no terminal, since then a program reads the lines and wants them
// whole.
size_t TerminalWidth(int ADescriptor);

// The width of a table printed to a pipe or a file: COLUMNS, else 120.
size_t PipeTableWidth();

// ARows in their order, the first numbered 1; AWithProbe adds the columns
// the probe fills. AWidth: the longest line; 0 for no limit: then every
// column shows, every cell whole. Paths below APathBase show relative to it.
// Sizes read as "1.2 MB"; widths count the columns a terminal gives each
// character.
void WriteTable(std::ostream &AOut, const std::vector<const TEngine *> &ARows, bool AWithProbe,
                size_t AWidth, const std::string &APathBase = {});

// AValue bytes as a person reads them: "512 B", "1.2 MB", "3.4 GB".
std::string ReadableSize(uint64_t AValue);

} // namespace rw
