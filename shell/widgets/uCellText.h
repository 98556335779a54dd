// SPDX-License-Identifier: GPL-3.0-or-later
// The cell text rule in a Qt locale: how the grid, and what is copied from
// it, show a typed cell.
#pragma once

#include "services/uCellValue.h"

#include <QLocale>

#include <string>

namespace rw {

// Integers with the locale's digit grouping, fractions in its format
// without grouping, dates in its short date format and its long time
// format (less the time zone).
class TQtCellLocale final : public TCellLocale {
public:
  explicit TQtCellLocale(const QLocale &ALocale);
  std::string Integer(int64_t AValue) const override;
  std::string Float(double AValue) const override;
  std::string DateTime(TDateTime AValue) const override;

private:
  QLocale FLocale;
  QLocale FUngrouped;
  QString FTimeFormat;
};

// The text rule (CellValueText) in ALocale.
std::string CellValueText(const TCellValue &AValue, const QLocale &ALocale);
// The same in the default locale.
std::string CellValueText(const TCellValue &AValue);

} // namespace rw
