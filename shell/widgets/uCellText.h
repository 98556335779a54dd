// The text of a typed cell value as the grid shows it, in a locale.
#pragma once

#include "shell/grid/uCellValue.h"

#include <string>

class QLocale;

namespace rw {

// How the grid shows a value: integers up to 32 bits and signed 64-bit ones
// in decimal with the locale's digit grouping; unsigned 64-bit values (file
// sizes, which people copy and compare digit by digit) plain; floating point
// and dates in the locale's format without grouping; Booleans as "True" or
// "False"; empty as an empty text.
std::string CellValueText(const TCellValue &AValue, const QLocale &ALocale);
// The same in the default locale.
std::string CellValueText(const TCellValue &AValue);

} // namespace rw
