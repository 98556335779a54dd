#include "services/uDIniFile.h"

#include "services/uFile.h"
#include "services/uLog.h"
#include "services/uText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr std::string_view LineBreak = "\r\n";

// --- Character sets ---------------------------------------------------------

// The length of the well-formed UTF-8 sequence at AIndex, 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8SequenceLength(std::string_view AText, size_t AIndex) {
  const auto Byte = [&](size_t I) { return static_cast<unsigned char>(AText[I]); };
  const unsigned char Lead = Byte(AIndex);
  if (Lead < 0x80)
    return 1;
  size_t Length;
  unsigned char Low = 0x80, High = 0xBF; // allowed range of the second byte
  if (Lead >= 0xC2 && Lead <= 0xDF)
    Length = 2;
  else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    if (Lead == 0xE0)
      Low = 0xA0;
    else if (Lead == 0xED)
      High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0)
      Low = 0x90;
    else if (Lead == 0xF4)
      High = 0x8F;
  } else
    return 0;
  if (AIndex + Length > AText.size())
    return 0;
  if (Byte(AIndex + 1) < Low || Byte(AIndex + 1) > High)
    return 0;
  for (size_t I = 2; I < Length; ++I)
    if ((Byte(AIndex + I) & 0xC0) != 0x80)
      return 0;
  return Length;
}

bool IsValidUtf8(std::string_view AText) {
  for (size_t I = 0; I < AText.size();) {
    const size_t Length = Utf8SequenceLength(AText, I);
    if (Length == 0)
      return false;
    I += Length;
  }
  return true;
}

void AppendCodePoint(std::string &AText, uint32_t ACode) {
  if (ACode < 0x80)
    AText += static_cast<char>(ACode);
  else if (ACode < 0x800) {
    AText += static_cast<char>(0xC0 | (ACode >> 6));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AText += static_cast<char>(0xE0 | (ACode >> 12));
    AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AText += static_cast<char>(0xF0 | (ACode >> 18));
    AText += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

// Valid UTF-8 stays; every byte outside a valid sequence is taken as Latin-1,
// so nothing is lost and the result is valid UTF-8. With AWhole, a single
// invalid byte makes the whole text Latin-1: a file without a byte-order mark
// is in one character set or the other, not a mixture.
std::string DecodeText(std::string_view AText, bool AWhole) {
  if (IsValidUtf8(AText))
    return std::string(AText);
  std::string Result;
  Result.reserve(AText.size() + AText.size() / 8);
  for (size_t I = 0; I < AText.size();) {
    const size_t Length = AWhole ? 0 : Utf8SequenceLength(AText, I);
    if (Length > 0) {
      Result.append(AText.substr(I, Length));
      I += Length;
    } else
      AppendCodePoint(Result, static_cast<unsigned char>(AText[I++]));
  }
  return Result;
}

// --- Numbers ----------------------------------------------------------------

std::string WithoutCommas(std::string_view AText) {
  std::string Result(AText);
  std::erase(Result, ',');
  return Result;
}

int64_t ParseInt64(std::string_view AText) {
  size_t Position = 1;
  return ReadInt64(WithoutCommas(AText), Position);
}

bool IsBlank(char AChar) {
  return AChar == ' ' || AChar == '\t';
}

std::string_view TrimmedBlanks(std::string_view AText) {
  while (!AText.empty() && IsBlank(AText.front()))
    AText.remove_prefix(1);
  while (!AText.empty() && IsBlank(AText.back()))
    AText.remove_suffix(1);
  return AText;
}

// The whole text (blanks around it allowed) must be the number.
bool ParseFloat(std::string_view AText, double &AValue) {
  AText = TrimmedBlanks(AText);
  bool Negative = false;
  if (!AText.empty() && (AText.front() == '+' || AText.front() == '-')) {
    Negative = AText.front() == '-';
    AText.remove_prefix(1);
    if (!AText.empty() && (AText.front() == '+' || AText.front() == '-'))
      return false;
  }
  if (AText.empty())
    return false;
  double Value = 0;
  const char *Last = AText.data() + AText.size();
  const auto [End, Error] = std::from_chars(AText.data(), Last, Value, std::chars_format::general);
  if (End != Last)
    return false;
  if (Error == std::errc::result_out_of_range) {
    // The largest double is written rounded up past itself, so an overflow
    // reads as the largest double; an underflow reads as the nearest value.
    static const locale_t CLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    Value = strtod_l(std::string(AText).c_str(), nullptr, CLocale);
    if (std::isinf(Value))
      Value = std::numeric_limits<double>::max();
  } else if (Error != std::errc())
    return false;
  AValue = Negative ? -Value : Value;
  return true;
}

// General format: fixed notation while the integer part has at most 15
// digits and the magnitude is at least 0.00001, otherwise "d.dddE[-]x".
std::string FormatFloat(double AValue) {
  if (std::isnan(AValue))
    return "NAN";
  if (std::isinf(AValue))
    return AValue < 0 ? "-INF" : "INF";
  if (AValue == 0)
    return "0";
  char Buffer[64];
  // "-d.ddddddddddddddde+xxx": 15 significant digits, correctly rounded.
  const auto Result =
      std::to_chars(Buffer, Buffer + sizeof(Buffer), AValue, std::chars_format::scientific, 14);
  const std::string_view Text(Buffer, Result.ptr - Buffer);
  const size_t ExponentAt = Text.find('e');
  std::string Digits;
  for (char Char : Text.substr(0, ExponentAt))
    if (Char >= '0' && Char <= '9')
      Digits += Char;
  while (Digits.size() > 1 && Digits.back() == '0')
    Digits.pop_back();
  int Exponent = 0;
  std::string_view ExponentText = Text.substr(ExponentAt + 1);
  if (!ExponentText.empty() && ExponentText.front() == '+')
    ExponentText.remove_prefix(1);
  std::from_chars(ExponentText.data(), ExponentText.data() + ExponentText.size(), Exponent);

  std::string Out = AValue < 0 ? "-" : "";
  if (Exponent >= 15 || Exponent < -5) {
    Out += Digits[0];
    if (Digits.size() > 1)
      Out += "." + Digits.substr(1);
    Out += "E" + std::to_string(Exponent);
  } else if (Exponent < 0) {
    Out += "0." + std::string(static_cast<size_t>(-Exponent - 1), '0') + Digits;
  } else {
    const size_t IntegerDigits = static_cast<size_t>(Exponent) + 1;
    if (Digits.size() <= IntegerDigits)
      Out += Digits + std::string(IntegerDigits - Digits.size(), '0');
    else
      Out += Digits.substr(0, IntegerDigits) + "." + Digits.substr(IntegerDigits);
  }
  return Out;
}

// --- Dates and times ----------------------------------------------------------

constexpr int64_t MSecsPerDay = 86400000;
// 0001-01-01 and 9999-12-31 as day numbers; outside them no date is written.
constexpr int64_t MinDate = -693593;
constexpr int64_t MaxDate = 2958465;

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t AYear, unsigned AMonth, unsigned ADay) {
  AYear -= AMonth <= 2;
  const int64_t Era = (AYear >= 0 ? AYear : AYear - 399) / 400;
  const auto YearOfEra = static_cast<unsigned>(AYear - Era * 400);
  const unsigned DayOfYear = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468 + 25569;
}

void CivilFromDays(int64_t ADays, int64_t &AYear, unsigned &AMonth, unsigned &ADay) {
  const int64_t Z = ADays - 25569 + 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const auto DayOfEra = static_cast<unsigned>(Z - Era * 146097);
  const unsigned YearOfEra =
      (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  ADay = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  AMonth = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  AYear = static_cast<int64_t>(YearOfEra) + Era * 400 + (AMonth <= 2);
}

// Splits a date-time into its day and its time of day in whole milliseconds.
// Days before 1899-12-30 count their time of day forward from the start of
// the day, as the time part of such values is taken positive.
bool SplitDateTime(TDateTime AValue, int64_t &ADays, int64_t &AMSecs) {
  if (!(std::fabs(AValue) < 1e8))
    return false;
  const int64_t Total = std::llround(AValue * static_cast<double>(MSecsPerDay));
  ADays = Total / MSecsPerDay;
  AMSecs = std::abs(Total % MSecsPerDay);
  return ADays >= MinDate && ADays <= MaxDate;
}

TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime) {
  return ADate < 0 ? ADate - ATime : ADate + ATime;
}

std::string FormatDate(TDateTime AValue) {
  int64_t Days, MSecs;
  if (AValue == 0 || !SplitDateTime(AValue, Days, MSecs))
    return std::string();
  int64_t Year;
  unsigned Month, Day;
  CivilFromDays(Days, Year, Month, Day);
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "%04lld-%02u-%02u", static_cast<long long>(Year), Month,
                Day);
  return Buffer;
}

std::string FormatTime(TDateTime AValue) {
  int64_t Days, MSecs;
  if (!SplitDateTime(AValue, Days, MSecs))
    return std::string();
  char Buffer[32];
  const auto Seconds = static_cast<unsigned>(MSecs / 1000);
  std::snprintf(Buffer, sizeof(Buffer), "%02u:%02u:%02u", Seconds / 3600, Seconds / 60 % 60,
                Seconds % 60);
  std::string Text = Buffer;
  if (const auto Milli = static_cast<unsigned>(MSecs % 1000); Milli != 0) {
    std::snprintf(Buffer, sizeof(Buffer), ".%03u", Milli);
    Text += Buffer;
    while (Text.back() == '0')
      Text.pop_back();
  }
  return Text;
}

std::string FormatDateTime(TDateTime AValue) {
  const std::string Date = FormatDate(AValue);
  return Date.empty() ? Date : Date + " " + FormatTime(AValue);
}

// Reads 1 to AMaxDigits decimal digits.
bool ReadDigits(std::string_view &AText, size_t AMaxDigits, unsigned &AValue,
                size_t *ACount = nullptr) {
  size_t Count = 0;
  AValue = 0;
  while (Count < AMaxDigits && Count < AText.size() && AText[Count] >= '0' && AText[Count] <= '9')
    AValue = AValue * 10 + static_cast<unsigned>(AText[Count++] - '0');
  AText.remove_prefix(Count);
  if (ACount)
    *ACount = Count;
  return Count > 0;
}

bool ReadChar(std::string_view &AText, char AChar) {
  if (AText.empty() || AText.front() != AChar)
    return false;
  AText.remove_prefix(1);
  return true;
}

bool IsLeapYear(unsigned AYear) {
  return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
}

// "Y-M-D" with a year of 1 to 4 digits; 0 for anything else.
TDateTime ParseDate(std::string_view AText) {
  AText = TrimmedBlanks(AText);
  unsigned Year, Month, Day;
  if (!ReadDigits(AText, 4, Year) || !ReadChar(AText, '-') || !ReadDigits(AText, 2, Month) ||
      !ReadChar(AText, '-') || !ReadDigits(AText, 2, Day) || !AText.empty())
    return 0;
  static constexpr unsigned MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1 ||
      Day > MonthDays[Month - 1] + (Month == 2 && IsLeapYear(Year)))
    return 0;
  return static_cast<TDateTime>(DaysFromCivil(Year, Month, Day));
}

// "H:M", "H:M:S" or "H:M:S.f" with 1 to 3 digits of fraction; 0 for anything else.
TDateTime ParseTime(std::string_view AText) {
  AText = TrimmedBlanks(AText);
  unsigned Hours, Minutes, Seconds = 0, Milli = 0;
  if (!ReadDigits(AText, 2, Hours) || !ReadChar(AText, ':') || !ReadDigits(AText, 2, Minutes))
    return 0;
  if (ReadChar(AText, ':')) {
    if (!ReadDigits(AText, 2, Seconds))
      return 0;
    if (ReadChar(AText, '.')) {
      size_t Count = 0;
      if (!ReadDigits(AText, 3, Milli, &Count))
        return 0;
      for (; Count < 3; ++Count)
        Milli *= 10;
    }
  }
  if (!AText.empty() || Hours > 23 || Minutes > 59 || Seconds > 59)
    return 0;
  const int64_t MSecs = ((int64_t(Hours) * 60 + Minutes) * 60 + Seconds) * 1000 + Milli;
  return static_cast<double>(MSecs) / static_cast<double>(MSecsPerDay);
}

// --- Multiline escapes ------------------------------------------------------

// The control characters written as a backslash and a letter.
constexpr std::pair<char, char> Escapes[] = {
    {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'},   {'\n', 'n'},  {'\v', 'v'},
    {'\f', 'f'}, {'\r', 'r'}, {'\x1B', 'e'}, {'\\', '\\'},
};

char EscapeLetter(char AChar) {
  for (const auto &[Char, Letter] : Escapes)
    if (Char == AChar)
      return Letter;
  return 0;
}

char EscapedChar(char ALetter) {
  for (const auto &[Char, Letter] : Escapes)
    if (Letter == ALetter)
      return Char;
  return 0;
}

int HexDigit(char AChar) {
  if (AChar >= '0' && AChar <= '9')
    return AChar - '0';
  if (AChar >= 'a' && AChar <= 'f')
    return AChar - 'a' + 10;
  if (AChar >= 'A' && AChar <= 'F')
    return AChar - 'A' + 10;
  return -1;
}

// Up to AMaxDigits digits of ABase at AIndex; false when there are none.
bool ReadCode(std::string_view AText, size_t &AIndex, int ABase, size_t AMaxDigits,
              uint32_t &ACode) {
  size_t Count = 0;
  ACode = 0;
  for (; Count < AMaxDigits && AIndex < AText.size(); ++Count, ++AIndex) {
    const int Digit = HexDigit(AText[AIndex]);
    if (Digit < 0 || Digit >= ABase)
      break;
    ACode = ACode * static_cast<uint32_t>(ABase) + static_cast<uint32_t>(Digit);
  }
  return Count > 0;
}

bool IsHighSurrogate(uint32_t ACode) {
  return ACode >= 0xD800 && ACode <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t ACode) {
  return ACode >= 0xDC00 && ACode <= 0xDFFF;
}

// A "\u" code, joining a surrogate pair written as two escapes; a lone
// surrogate cannot be UTF-8 and becomes U+FFFD.
uint32_t ReadUnicodeEscape(std::string_view AText, size_t &AIndex, uint32_t ACode) {
  if (IsHighSurrogate(ACode) && AText.substr(AIndex).starts_with("\\u")) {
    size_t Next = AIndex + 2;
    uint32_t Low;
    if (ReadCode(AText, Next, 16, 4, Low) && IsLowSurrogate(Low)) {
      AIndex = Next;
      return 0x10000 + ((ACode - 0xD800) << 10) + (Low - 0xDC00);
    }
  }
  return IsHighSurrogate(ACode) || IsLowSurrogate(ACode) ? 0xFFFD : ACode;
}

} // namespace

std::string EscapeMultiline(std::string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  for (char Char : AText) {
    if (const char Letter = EscapeLetter(Char)) {
      Result += '\\';
      Result += Letter;
    } else
      Result += Char;
  }
  return Result;
}

std::string UnescapeMultiline(std::string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  size_t I = 0;
  while (I < AText.size()) {
    const char Char = AText[I++];
    if (Char != '\\' || I == AText.size()) {
      Result += Char;
      continue;
    }
    const char Escaped = AText[I++];
    if (const char Control = EscapedChar(Escaped)) {
      Result += Control;
      continue;
    }
    uint32_t Code;
    if (Escaped >= '0' && Escaped <= '7') {
      --I;
      ReadCode(AText, I, 8, 3, Code);
      AppendCodePoint(Result, Code);
    } else if (Escaped == 'x' && ReadCode(AText, I, 16, 2, Code))
      AppendCodePoint(Result, Code);
    else if (Escaped == 'u' && ReadCode(AText, I, 16, 4, Code))
      AppendCodePoint(Result, ReadUnicodeEscape(AText, I, Code));
    else // quotes, "?" and anything else stand for themselves
      Result += Escaped;
  }
  return Result;
}

// --- TRWFile ------------------------------------------------------------------

void TRWFile::SetFileName(const std::string &AValue) {
  if (AValue == FFileName)
    return;
  FFileName = AValue;
  RWAll(false);
}

bool TRWFile::Open(const std::string &AFileName) {
  SetFileName(AFileName);
  return true;
}

// --- TDIniFile: lookups -------------------------------------------------------

TDIniFile::TDIniFile() {
  FSections.reserve(8);
}

TDIniFile::TDIniFile(const std::string &AFileName) : TRWFile(AFileName) {
  FSections.reserve(8);
}

TDIniFile::~TDIniFile() {
  if (FFileSaved)
    return;
  try {
    Save();
  } catch (...) {
    // Saving reports its own I/O errors; nothing may leave a destructor.
  }
}

void TDIniFile::EnsureLoaded() {
  if (!FInMemory)
    LoadFromFile(std::string());
}

TIniSection *TDIniFile::FindSection(const std::string &ASection) {
  for (auto &Section : FSections)
    if (Section.Name == ASection)
      return &Section;
  return nullptr;
}

TStringPair *TDIniFile::FindKey(const std::string &ASection, const std::string &AKey) {
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr)
    return nullptr;
  for (auto &Key : Section->Keys)
    if (Key.Name == AKey)
      return &Key;
  return nullptr;
}

const std::string *TDIniFile::Find(const std::string &ASection, const std::string &AKey) {
  EnsureLoaded();
  const TStringPair *Key = FindKey(ASection, AKey);
  return Key ? &Key->Value : nullptr;
}

bool TDIniFile::SectionExists(const std::string &ASection) {
  EnsureLoaded();
  return FindSection(ASection) != nullptr;
}

bool TDIniFile::ValueExists(const std::string &ASection, const std::string &AKey) {
  return Find(ASection, AKey) != nullptr;
}

int TDIniFile::GetSectionIndex(const std::string &ASection) {
  EnsureLoaded();
  const TIniSection *Section = FindSection(ASection);
  return Section ? static_cast<int>(Section - FSections.data()) : -1;
}

int TDIniFile::SectionCount() {
  EnsureLoaded();
  return static_cast<int>(FSections.size());
}

const std::vector<TIniSection> &TDIniFile::Sections() {
  EnsureLoaded();
  return FSections;
}

void TDIniFile::AddSection(const std::string &ASection) {
  EnsureLoaded();
  FFileSaved = false;
  FSections.push_back(TIniSection{ASection, {}, 0});
}

void TDIniFile::EmptySection(const std::string &ASection) {
  EnsureLoaded();
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr || Section->Keys.empty())
    return;
  Section->Keys.clear();
  FFileSaved = false;
}

void TDIniFile::DeleteSection(const std::string &ASection) {
  const int Index = GetSectionIndex(ASection);
  if (Index < 0)
    return;
  FSections.erase(FSections.begin() + Index);
  FFileSaved = false;
}

void TDIniFile::DeleteValue(const std::string &ASection, const std::string &AKey) {
  EnsureLoaded();
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr)
    return;
  auto &Keys = Section->Keys;
  const auto It =
      std::find_if(Keys.begin(), Keys.end(), [&](const TStringPair &P) { return P.Name == AKey; });
  if (It == Keys.end())
    return;
  Keys.erase(It);
  FFileSaved = false;
}

// --- TDIniFile: plain reads and writes ----------------------------------------

std::string TDIniFile::ReadString(const std::string &ASection, const std::string &AKey,
                                  const std::string &ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  return Stored ? *Stored : ADefault;
}

void TDIniFile::WriteString(const std::string &ASection, const std::string &AKey,
                            const std::string &AValue) {
  EnsureLoaded();
  FFileSaved = false;
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr) {
    FSections.push_back(TIniSection{ASection, {}, 0});
    Section = &FSections.back();
    Section->Keys.reserve(8);
  }
  for (auto &Key : Section->Keys)
    if (Key.Name == AKey) {
      Key.Value = AValue;
      return;
    }
  Section->Keys.push_back(TStringPair{AKey, AValue});
}

int32_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey, int32_t ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return static_cast<int32_t>(static_cast<uint32_t>(ParseInt64(*Stored)));
}

uint32_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey,
                            uint32_t ADefault) {
  return static_cast<uint32_t>(ReadNum(ASection, AKey, static_cast<int64_t>(ADefault)));
}

int64_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey, int64_t ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return ParseInt64(*Stored);
}

uint64_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey,
                            uint64_t ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  // The parse wraps modulo 2^64, which gives unsigned values above the
  // signed range back exactly.
  return static_cast<uint64_t>(ParseInt64(*Stored));
}

double TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey, double ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  double Value = ADefault;
  if (Stored != nullptr && !Stored->empty() && ParseFloat(*Stored, Value))
    return Value;
  return ADefault;
}

long double TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey,
                               long double ADefault) {
  // Written with 15 significant digits, so a double holds everything stored.
  const std::string *Stored = Find(ASection, AKey);
  double Value = 0;
  if (Stored != nullptr && !Stored->empty() && ParseFloat(*Stored, Value))
    return Value;
  return ADefault;
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, int32_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, uint32_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, int64_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, uint64_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, double AValue) {
  WriteString(ASection, AKey, FormatFloat(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, long double AValue) {
  WriteString(ASection, AKey, FormatFloat(static_cast<double>(AValue)));
}

bool TDIniFile::ReadBool(const std::string &ASection, const std::string &AKey, bool ADefault) {
  return ReadNum(ASection, AKey, int32_t(ADefault ? 1 : 0)) != 0;
}

void TDIniFile::WriteBool(const std::string &ASection, const std::string &AKey, bool AValue) {
  WriteString(ASection, AKey, AValue ? "1" : "0");
}

TDateTime TDIniFile::ReadDate(const std::string &ASection, const std::string &AKey,
                              TDateTime ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return ParseDate(*Stored);
}

void TDIniFile::WriteDate(const std::string &ASection, const std::string &AKey, TDateTime AValue) {
  WriteString(ASection, AKey, FormatDate(AValue));
}

TDateTime TDIniFile::ReadTime(const std::string &ASection, const std::string &AKey,
                              TDateTime ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return ParseTime(*Stored);
}

void TDIniFile::WriteTime(const std::string &ASection, const std::string &AKey, TDateTime AValue) {
  WriteString(ASection, AKey, FormatTime(AValue));
}

TDateTime TDIniFile::ReadDateTime(const std::string &ASection, const std::string &AKey,
                                  TDateTime ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr)
    return 0;
  if (Stored->empty())
    return ADefault;
  const std::string_view Text = *Stored;
  const size_t Blank = Text.find(' ');
  const TDateTime Date = ParseDate(Text.substr(0, Blank));
  const TDateTime Time = Blank == std::string_view::npos ? 0 : ParseTime(Text.substr(Blank + 1));
  return ComposeDateTime(Date, Time);
}

void TDIniFile::WriteDateTime(const std::string &ASection, const std::string &AKey,
                              TDateTime AValue) {
  WriteString(ASection, AKey, FormatDateTime(AValue));
}

// --- TDIniFile: file ------------------------------------------------------------

namespace {

bool ReadWholeFile(const std::string &AFileName, std::string &AContent, bool AAsk) {
  TFile File;
  if (!(AAsk ? File.Open(AFileName, TFileMode::fmRead)
             : File.TryOpen(AFileName, TFileMode::fmRead)))
    return false;
  AContent.clear();
  char Buffer[65536];
  for (;;) {
    size_t Read = 0;
    if (!File.Read(Buffer, sizeof(Buffer), Read))
      return false;
    if (Read == 0)
      return true;
    AContent.append(Buffer, Read);
  }
}

bool IsMissing(const std::string &AFileName) {
  struct stat Status;
  return stat(AFileName.c_str(), &Status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Whether the file holds exactly AText after an optional byte-order mark.
bool HoldsText(const std::string &AFileName, const std::string &AText) {
  std::string Content;
  if (!ReadWholeFile(AFileName, Content, false))
    return false;
  std::string_view View = Content;
  if (View.starts_with(Bom))
    View.remove_prefix(Bom.size());
  return View == AText;
}

// Puts the rename itself on the disk; a failure here cannot lose the file.
void SyncFolder(const std::string &AFolder) {
  const int Handle = open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Handle < 0)
    return;
  fsync(Handle);
  close(Handle);
}

} // namespace

bool TDIniFile::LoadFromFile(const std::string &AFileName) {
  if (!AFileName.empty())
    AssignFileName(AFileName);
  if (FileName().empty() || IsMissing(FileName())) {
    FInMemory = true;
    return true;
  }
  std::string Content;
  if (!ReadWholeFile(FileName(), Content, true))
    return false;
  LoadFromText(Content);
  return true;
}

void TDIniFile::LoadFromText(std::string_view AText) {
  if (AText.starts_with(Bom))
    ParseText(DecodeText(AText.substr(Bom.size()), false));
  else
    ParseText(DecodeText(AText, true));
  FInMemory = true;
}

void TDIniFile::ParseText(std::string_view AText) {
  size_t Current = SIZE_MAX; // no section yet: such lines are ignored
  size_t Position = 0;
  while (Position < AText.size()) {
    size_t End = AText.find_first_of("\r\n", Position);
    if (End == std::string_view::npos)
      End = AText.size();
    const std::string_view Line = AText.substr(Position, End - Position);
    Position = End + (AText.substr(End).starts_with(LineBreak) ? 2 : 1);
    if (Line.empty())
      continue;
    if (Line.front() == '[') {
      std::string_view Name = Line.substr(1);
      if (Name.ends_with(']'))
        Name.remove_suffix(1);
      FSections.push_back(TIniSection{std::string(Name), {}, 0});
      Current = FSections.size() - 1;
    } else if (Current != SIZE_MAX) {
      const size_t Equals = Line.find('=');
      if (Equals == std::string_view::npos)
        FSections[Current].Keys.push_back(TStringPair{std::string(Line), std::string()});
      else
        FSections[Current].Keys.push_back(
            TStringPair{std::string(Line.substr(0, Equals)), std::string(Line.substr(Equals + 1))});
    }
  }
}

std::string TDIniFile::AsString() {
  EnsureLoaded();
  std::string Text(LineBreak);
  for (size_t I = 0; I < FSections.size(); ++I) {
    if (I > 0)
      Text += LineBreak;
    Text += '[';
    Text += FSections[I].Name;
    Text += ']';
    Text += LineBreak;
    for (const auto &Key : FSections[I].Keys) {
      Text += Key.Name;
      Text += '=';
      Text += Key.Value;
      Text += LineBreak;
    }
  }
  return Text;
}

bool TDIniFile::Save() {
  EnsureLoaded();
  // A file that exists but could not be read is never replaced by what
  // little the memory holds.
  if (!FInMemory || FileName().empty()) {
    FFileSaved = false;
    return false;
  }
  const std::string Text = AsString();
  if (HoldsText(FileName(), Text)) {
    FFileSaved = true;
    return true;
  }
  FFileSaved = WriteFile(Text);
  return FFileSaved;
}

// The new content goes to a temporary file beside the settings file, which
// is synced and then renamed over it: a crash leaves either the old file or
// the new one, never a part of either.
bool TDIniFile::WriteFile(const std::string &AText) {
  namespace fs = std::filesystem;
  const fs::path Path(FileName());
  const std::string Folder = Path.has_parent_path() ? Path.parent_path().string() : ".";
  struct stat Status;
  const int FolderError = stat(Folder.c_str(), &Status) != 0 ? errno
                          : S_ISDIR(Status.st_mode)          ? 0
                                                             : ENOTDIR;
  if (FolderError != 0) {
    OutputIOError(FileName(), FolderError);
    return false;
  }
  const std::string TempName = (Path.parent_path() / ("~" + Path.filename().string())).string();
  {
    TFile Temp;
    if (!Temp.Open(TempName, TFileMode::fmCreate))
      return false;
    const bool Written = Temp.Write(Bom.data(), Bom.size()) &&
                         Temp.Write(AText.data(), AText.size()) && Temp.Flush();
    Temp.Close();
    if (!Written) {
      unlink(TempName.c_str());
      return false;
    }
  }
  BeforeReplace(TempName);
  while (rename(TempName.c_str(), FileName().c_str()) != 0) {
    if (!AskRetryIOError(FileName(), errno)) {
      unlink(TempName.c_str());
      return false;
    }
  }
  SyncFolder(Folder);
  return true;
}

// --- TDIniFile: RW operations -------------------------------------------------

void TDIniFile::RWString(const std::string &ASection, const std::string &AKey, std::string &AValue,
                         bool ASave) {
  if (ASave)
    WriteString(ASection, AKey, AValue);
  else
    AValue = ReadString(ASection, AKey, AValue);
}

void TDIniFile::RWFileName(const std::string &ASection, const std::string &AKey,
                           std::string &AValue, bool ASave) {
  RWString(ASection, AKey, AValue, ASave);
}

void TDIniFile::RWMultilineString(const std::string &ASection, const std::string &AKey,
                                  std::string &AValue, bool ASave) {
  if (ASave)
    WriteString(ASection, AKey, EscapeMultiline(AValue));
  else if (const std::string *Stored = Find(ASection, AKey))
    AValue = UnescapeMultiline(*Stored);
}

void TDIniFile::RWBool(const std::string &ASection, const std::string &AKey, bool &AValue,
                       bool ASave) {
  if (ASave)
    WriteBool(ASection, AKey, AValue);
  else
    AValue = ReadBool(ASection, AKey, AValue);
}

void TDIniFile::RWNum(const std::string &ASection, const std::string &AKey, float &AValue,
                      bool ASave) {
  double Value = AValue;
  RWNum(ASection, AKey, Value, ASave);
  AValue = static_cast<float>(Value);
}

void TDIniFile::RWNum(const std::string &ASection, const std::string &AKey, double &AValue,
                      bool ASave) {
  if (ASave)
    WriteNum(ASection, AKey, AValue);
  else
    AValue = ReadNum(ASection, AKey, AValue);
}

void TDIniFile::RWNum(const std::string &ASection, const std::string &AKey, long double &AValue,
                      bool ASave) {
  if (ASave)
    WriteNum(ASection, AKey, AValue);
  else
    AValue = ReadNum(ASection, AKey, AValue);
}

void TDIniFile::RWEnum(const std::string &ASection, std::string_view ATypeName,
                       std::initializer_list<std::string_view> ANames, int &AValue, bool ASave) {
  const std::string Key(ATypeName.starts_with('T') ? ATypeName.substr(1) : ATypeName);
  if (ASave) {
    // A value without a name is kept as its number, which reads back.
    if (AValue >= 0 && static_cast<size_t>(AValue) < ANames.size())
      WriteString(ASection, Key, std::string(ANames.begin()[AValue]));
    else
      WriteString(ASection, Key, std::to_string(AValue));
    return;
  }
  const std::string *Stored = Find(ASection, Key);
  if (Stored == nullptr)
    return;
  // Identifiers match in any letter case, as type information lookups do.
  const auto SameName = [&](std::string_view AName) {
    return std::equal(AName.begin(), AName.end(), Stored->begin(), Stored->end(),
                      [](char A, char B) {
                        return std::tolower((unsigned char)A) == std::tolower((unsigned char)B);
                      });
  };
  int Ordinal = 0;
  for (std::string_view Name : ANames) {
    if (SameName(Name)) {
      AValue = Ordinal;
      return;
    }
    ++Ordinal;
  }
  if (!Stored->empty() && (*Stored)[0] >= '0' && (*Stored)[0] <= '9')
    AValue = static_cast<int>(static_cast<uint32_t>(ParseInt64(*Stored)));
}

namespace {

void ReadIntegers(const std::string &AText, std::initializer_list<int32_t *> AValues) {
  size_t Position = 1;
  for (int32_t *Value : AValues) {
    const std::string Token = ReadToken(AText, Position, ';');
    size_t TokenPosition = 1;
    *Value = ReadInteger(Token, TokenPosition);
  }
}

} // namespace

void TDIniFile::RWPoint(const std::string &ASection, const std::string &AKey, TPoint &AValue,
                        bool ASave) {
  if (ASave) {
    WriteString(ASection, AKey, std::to_string(AValue.X) + ";" + std::to_string(AValue.Y));
    return;
  }
  const std::string *Stored = Find(ASection, AKey);
  if (Stored != nullptr && !Stored->empty())
    ReadIntegers(*Stored, {&AValue.X, &AValue.Y});
}

void TDIniFile::RWRect(const std::string &ASection, const std::string &AKey, TRect &AValue,
                       bool ASave) {
  if (ASave) {
    WriteString(ASection, AKey,
                std::to_string(AValue.Left) + ";" + std::to_string(AValue.Top) + ";" +
                    std::to_string(AValue.Right) + ";" + std::to_string(AValue.Bottom));
    return;
  }
  const std::string *Stored = Find(ASection, AKey);
  if (Stored != nullptr && !Stored->empty())
    ReadIntegers(*Stored, {&AValue.Left, &AValue.Top, &AValue.Right, &AValue.Bottom});
}

void TDIniFile::RWDate(const std::string &ASection, const std::string &AKey, TDateTime &AValue,
                       bool ASave) {
  if (ASave)
    WriteDate(ASection, AKey, AValue);
  else
    AValue = ReadDate(ASection, AKey, AValue);
}

void TDIniFile::RWTime(const std::string &ASection, const std::string &AKey, TDateTime &AValue,
                       bool ASave) {
  if (ASave)
    WriteTime(ASection, AKey, AValue);
  else
    AValue = ReadTime(ASection, AKey, AValue);
}

void TDIniFile::RWDateTime(const std::string &ASection, const std::string &AKey, TDateTime &AValue,
                           bool ASave) {
  if (ASave)
    WriteDateTime(ASection, AKey, AValue);
  else
    AValue = ReadDateTime(ASection, AKey, AValue);
}

void TDIniFile::ReadAndIncrementOrWrite(const std::string &ASection, const std::string &AKey,
                                        uint64_t &AValue, bool ASave) {
  if (ASave)
    WriteNum(ASection, AKey, AValue);
  else
    AValue += ReadNum(ASection, AKey, uint64_t(0));
}

std::string TDIniFile::RWStringF(const std::string &ASection, const std::string &AKey,
                                 const std::string &ASaveVal, const std::string &ADefVal,
                                 bool ASave) {
  if (!ASave)
    return ReadString(ASection, AKey, ADefVal);
  WriteString(ASection, AKey, ASaveVal);
  return ASaveVal;
}

int32_t TDIniFile::RWSGF(const std::string &ASection, const std::string &AKey, int32_t ASaveVal,
                         int32_t ADefVal, bool ASave) {
  if (!ASave)
    return ReadNum(ASection, AKey, ADefVal);
  WriteNum(ASection, AKey, ASaveVal);
  return ASaveVal;
}

bool TDIniFile::RWBGF(const std::string &ASection, const std::string &AKey, bool ASaveVal,
                      bool ADefVal, bool ASave) {
  if (!ASave)
    return ReadBool(ASection, AKey, ADefVal);
  WriteBool(ASection, AKey, ASaveVal);
  return ASaveVal;
}

double TDIniFile::RWFGF(const std::string &ASection, const std::string &AKey, double ASaveVal,
                        double ADefVal, bool ASave) {
  if (!ASave)
    return ReadNum(ASection, AKey, ADefVal);
  WriteNum(ASection, AKey, ASaveVal);
  return ASaveVal;
}

long double TDIniFile::RWFAF(const std::string &ASection, const std::string &AKey,
                             long double ASaveVal, long double ADefVal, bool ASave) {
  if (!ASave)
    return ReadNum(ASection, AKey, ADefVal);
  WriteNum(ASection, AKey, ASaveVal);
  return ASaveVal;
}

// --- TDIniFile: registered routines -------------------------------------------

int TDIniFile::RegisterRW(TRWOptions AOptions) {
  if (!AOptions)
    return 0;
  LogMessage("RegisterRW", TMessageLevel::mlDebug);
  const int Id = ++FLastId;
  FRWList.push_back(TRegistration{Id, AOptions});
  AOptions(false);
  return Id;
}

void TDIniFile::UnregisterRW(int AId) {
  const auto Match = [AId](const TRegistration &R) { return R.Id == AId; };
  const auto It = std::find_if(FRWList.begin(), FRWList.end(), Match);
  if (It == FRWList.end())
    return;
  LogMessage("UnregisterRW", TMessageLevel::mlDebug);
  // A copy: the routine may register or unregister others.
  const TRWOptions Options = It->Options;
  Options(true);
  std::erase_if(FRWList, Match);
}

void TDIniFile::RWAll(bool ASave) {
  // A copy: routines may register or unregister others while they run.
  const std::vector<TRegistration> List = FRWList;
  if (!ASave) {
    FSections.clear();
    FInMemory = false;
  }
  for (const auto &Registration : List)
    Registration.Options(ASave);
  if (ASave)
    Save();
}

} // namespace rw
