#include "shell/widgets/uCellText.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace rw {

namespace {

std::string DateTimeText(double ADays, const QLocale &ALocale) {
  if (!std::isfinite(ADays))
    return std::string();
  // Days since 1899-12-30; the fraction is the time of day, also for
  // negative day counts (as the settings files count them).
  double WholeDays = std::trunc(ADays);
  double Fraction = std::fabs(ADays - WholeDays);
  QDate Date = QDate(1899, 12, 30).addDays(static_cast<qint64>(WholeDays));
  auto Msecs = static_cast<int>(std::llround(Fraction * 86400000.0));
  if (Msecs >= 86400000)
    Msecs = 86399999;
  QString Text = ALocale.toString(Date, QLocale::ShortFormat);
  if (Msecs / 1000 != 0) {
    // The long time format with seconds, less its time-zone part: the value
    // is a local time without a zone.
    QString Format = ALocale.timeFormat(QLocale::LongFormat);
    Format.remove(QLatin1Char('t'));
    Text += QLatin1Char(' ') +
            ALocale.toString(QTime::fromMSecsSinceStartOfDay(Msecs), Format.trimmed());
  }
  return Text.toStdString();
}

} // namespace

std::string CellValueText(const TCellValue &AValue, const QLocale &ALocale) {
  switch (AValue.Type()) {
  case TCellType::ctEmpty:
    return std::string();
  case TCellType::ctUInt64:
    return std::to_string(AValue.AsUInt64());
  case TCellType::ctInt8:
  case TCellType::ctInt16:
  case TCellType::ctInt32:
  case TCellType::ctInt64:
  case TCellType::ctUInt8:
  case TCellType::ctUInt16:
  case TCellType::ctUInt32:
    return ALocale.toString(static_cast<qlonglong>(AValue.AsInt64())).toStdString();
  case TCellType::ctBoolean:
    return AValue.AsBoolean() ? "True" : "False";
  case TCellType::ctDouble: {
    QLocale Plain = ALocale;
    Plain.setNumberOptions(Plain.numberOptions() | QLocale::OmitGroupSeparator);
    return Plain.toString(AValue.AsDouble(), 'g', 15).toStdString();
  }
  case TCellType::ctDateTime:
    return DateTimeText(AValue.AsDouble(), ALocale);
  case TCellType::ctString:
    return AValue.AsString();
  }
  return std::string();
}

std::string CellValueText(const TCellValue &AValue) {
  return CellValueText(AValue, QLocale());
}

} // namespace rw
