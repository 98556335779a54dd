// SPDX-License-Identifier: GPL-3.0-or-later
// How wide text shows on a terminal: CJK and emoji take two columns,
// combining marks and joiners none. Text is cut only between the
// characters a reader sees as one (a letter with its accents, an emoji
// sequence joined by ZWJ, a flag), never inside one.
#pragma once

#include <cstddef>
#include <string_view>

namespace rw {

// The columns AText takes on a terminal.
size_t DisplayWidth(std::string_view AText);
// How many bytes of AText's start fit in AWidth columns.
size_t FittingPrefix(std::string_view AText, size_t AWidth);
// Where the longest end of AText that fits in AWidth columns begins.
size_t FittingSuffix(std::string_view AText, size_t AWidth);

} // namespace rw
