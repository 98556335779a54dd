// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/widgets/uCellText.h"

#include <QDateTime>

#include <cmath>

namespace rw {

TQtCellLocale::TQtCellLocale(const QLocale &ALocale) : FLocale(ALocale), FUngrouped(ALocale) {
  FUngrouped.setNumberOptions(FUngrouped.numberOptions() | QLocale::OmitGroupSeparator);
  // The long time format with seconds, less its time-zone part: the value
  // is a local time without a zone.
  FTimeFormat = ALocale.timeFormat(QLocale::LongFormat);
  FTimeFormat.remove(QLatin1Char('t'));
  FTimeFormat = FTimeFormat.trimmed();
}

std::string TQtCellLocale::Integer(int64_t AValue) const {
  return FLocale.toString(static_cast<qlonglong>(AValue)).toStdString();
}

std::string TQtCellLocale::Float(double AValue) const {
  return FUngrouped.toString(AValue, 'g', 15).toStdString();
}

std::string TQtCellLocale::DateTime(TDateTime AValue) const {
  if (!std::isfinite(AValue))
    return std::string();
  // Days since 1899-12-30; the fraction is the time of day, also for
  // negative day counts (as the settings files count them).
  const double WholeDays = std::trunc(AValue);
  const double Fraction = std::fabs(AValue - WholeDays);
  const QDate Date = QDate(1899, 12, 30).addDays(static_cast<qint64>(WholeDays));
  auto Msecs = static_cast<int>(std::llround(Fraction * 86400000.0));
  if (Msecs >= 86400000)
    Msecs = 86399999;
  QString Text = FLocale.toString(Date, QLocale::ShortFormat);
  if (Msecs / 1000 != 0)
    Text +=
        QLatin1Char(' ') + FLocale.toString(QTime::fromMSecsSinceStartOfDay(Msecs), FTimeFormat);
  return Text.toStdString();
}

std::string CellValueText(const TCellValue &AValue, const QLocale &ALocale) {
  return CellValueText(AValue, TQtCellLocale(ALocale));
}

std::string CellValueText(const TCellValue &AValue) {
  // The grid asks for every cell it paints or sorts: the default locale's
  // formats are worked out once, and again only when it changes.
  thread_local QLocale Default;
  thread_local TQtCellLocale Locale(Default);
  if (const QLocale Now; Now != Default) {
    Default = Now;
    Locale = TQtCellLocale(Now);
  }
  return CellValueText(AValue, Locale);
}

} // namespace rw
