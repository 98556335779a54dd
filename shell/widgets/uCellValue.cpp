/*
 * Reads a typed cell value as a number, a truth value or display text. The type tag decides which
 * stored field is read, so the As... readers first ask IsSigned and IsInteger and give zero or
 * false for a type they do not cover. CellValueText switches on the same tag and formats through
 * these readers in the given locale, or in the default locale when none is passed.
 */
#include "shell/widgets/uCellValue.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace rw {

TCellValue TCellValue::DateTime(TDateTime AValue) {
  // The constructor call stores the number; only the tag set afterwards tells a date from a plain
  // double.
  TCellValue Result(AValue);
  Result.FType = TCellType::ctDateTime;
  return Result;
}

bool TCellValue::IsInteger() const {
  switch (FType) {
  case TCellType::ctInt8:
  case TCellType::ctInt16:
  case TCellType::ctInt32:
  case TCellType::ctInt64:
  case TCellType::ctUInt8:
  case TCellType::ctUInt16:
  case TCellType::ctUInt32:
  case TCellType::ctUInt64:
    return true;
  default:
    return false;
  }
}

bool TCellValue::IsSigned() const {
  switch (FType) {
  case TCellType::ctInt8:
  case TCellType::ctInt16:
  case TCellType::ctInt32:
  case TCellType::ctInt64:
  // Booleans count as signed here though not as integers, because their value is read from
  // FSigned.
  case TCellType::ctBoolean:
    return true;
  default:
    return false;
  }
}

int64_t TCellValue::AsInt64() const {
  if (IsSigned())
    return FSigned;
  // Signed types have already returned, so only unsigned ones get here; values above the int64_t
  // maximum come out negative.
  if (IsInteger())
    return static_cast<int64_t>(FUnsigned);
  return 0;
}

uint64_t TCellValue::AsUInt64() const {
  if (IsSigned())
    return static_cast<uint64_t>(FSigned);
  if (IsInteger())
    return FUnsigned;
  return 0;
}

double TCellValue::AsDouble() const {
  if (FType == TCellType::ctDouble || FType == TCellType::ctDateTime)
    return FDouble;
  if (IsSigned())
    return static_cast<double>(FSigned);
  if (IsInteger())
    return static_cast<double>(FUnsigned);
  return 0;
}

bool TCellValue::AsBoolean() const {
  if (FType == TCellType::ctDouble || FType == TCellType::ctDateTime)
    return FDouble != 0;
  return AsUInt64() != 0;
}

namespace {

std::string DateTimeText(double ADays, const QLocale &ALocale) {
  if (!std::isfinite(ADays))
    return std::string();
  // Days since 1899-12-30; the fraction is the time of day, also for
  // negative day counts (the Delphi convention the settings files share).
  double WholeDays = std::trunc(ADays);
  // For -1.25 the day part is -1 and the fraction 0.25, giving 1899-12-29 at 06:00.
  double Fraction = std::fabs(ADays - WholeDays);
  QDate Date = QDate(1899, 12, 30).addDays(static_cast<qint64>(WholeDays));
  auto Msecs = static_cast<int>(std::llround(Fraction * 86400000.0));
  // Rounding can reach a full day, which is no valid QTime, so it is held at the last millisecond.
  if (Msecs >= 86400000)
    Msecs = 86399999;
  QString Text = ALocale.toString(Date, QLocale::ShortFormat);
  // Under one second past midnight, only the date is shown.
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
    // Going through int64_t would turn large values negative; this path also leaves out digit
    // grouping.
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
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3.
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
