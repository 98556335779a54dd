// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uCodec.h"
#include "platform/uAscii.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace rw {

namespace {

// How far the sequence at AIndex is well-formed UTF-8: its lead byte and the
// continuation bytes that fit it (the "maximal subpart"). ALength is the
// length the lead byte announces, 0 for a byte that cannot lead.
size_t Utf8ValidPrefix(std::string_view AText, size_t AIndex, size_t &ALength) {
  const auto Byte = [&](size_t I) { return static_cast<unsigned char>(AText[I]); };
  // Reads without a bounds check, so AIndex must lie inside AText.
  const unsigned char Lead = Byte(AIndex);
  unsigned char Low = 0x80, High = 0xBF; // allowed range of the second byte
  if (Lead < 0x80)
    ALength = 1;
  else if (Lead >= 0xC2 && Lead <= 0xDF)
    ALength = 2;
  else if (Lead >= 0xE0 && Lead <= 0xEF) {
    ALength = 3;
    // After 0xE0 a second byte below 0xA0 would be an overlong form of a code point under 0x800;
    // after 0xED one above 0x9F would be a surrogate.
    if (Lead == 0xE0)
      Low = 0xA0;
    else if (Lead == 0xED)
      High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    ALength = 4;
    // After 0xF0 a second byte below 0x90 would be an overlong form of a code point under 0x10000;
    // after 0xF4 one above 0x8F would pass U+10FFFF.
    if (Lead == 0xF0)
      Low = 0x90;
    else if (Lead == 0xF4)
      High = 0x8F;
  } else {
    // Stray continuation bytes land here, as do 0xF5 and up, and 0xC0 and 0xC1, which could start
    // only overlong forms of ASCII.
    ALength = 0;
    return 0;
  }
  // The lead byte itself counts. For E2 82 41 the result is 2 with ALength 3: the 41 does not fit
  // and is left for the caller to read as a character of its own.
  size_t Valid = 1;
  for (; Valid < ALength && AIndex + Valid < AText.size(); ++Valid) {
    const unsigned char Next = Byte(AIndex + Valid);
    if (Valid == 1 ? Next < Low || Next > High : !IsUtf8ContinuationByte(char(Next)))
      break;
  }
  return Valid;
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

// What iconv_open returns on failure. FIconv starts with the same value, so it also marks a
// decoder that works without iconv.
const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// Converts as much of the input as it can, appending to AResult; 0 when all
// of it is done, else the error number of the byte it stopped at.
int Convert(iconv_t AConverter, char *&AIn, size_t &AInLeft, std::string &AResult) {
  char Buffer[4096];
  for (;;) {
    char *Out = Buffer;
    size_t OutLeft = sizeof(Buffer);
    const size_t Converted = iconv(AConverter, &AIn, &AInLeft, &Out, &OutLeft);
    // errno is read before the append below, whose memory allocation could change it.
    const int Error = Converted == static_cast<size_t>(-1) ? errno : 0;
    AResult.append(Buffer, static_cast<size_t>(Out - Buffer));
    // E2BIG only means that Buffer is full. iconv has already moved AIn and AInLeft past what it
    // converted, so the next round goes on from there with an empty buffer.
    if (Error != E2BIG)
      return Error;
  }
}

} // namespace

// --- UTF-8 ------------------------------------------------------------------

size_t Utf8SequenceLength(std::string_view AText, size_t AIndex) {
  size_t Length;
  // For a byte that cannot lead, both numbers are 0, so the comparison holds and the result is
  // still 0.
  return Utf8ValidPrefix(AText, AIndex, Length) == Length ? Length : 0;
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

bool IsUtf8ContinuationByte(char AByte) {
  return (static_cast<unsigned char>(AByte) & 0xC0) == 0x80;
}

size_t Utf8PrefixLength(std::string_view AText, size_t AMaxBytes) {
  if (AText.size() <= AMaxBytes)
    return AText.size();
  // A character has at most three continuation bytes; further back, the
  // text is no UTF-8 and any cut is as good as another.
  const size_t Floor = AMaxBytes > 3 ? AMaxBytes - 3 : 0;
  // AText[Length] is the first byte to be cut off; if it is a continuation byte, the cut would
  // split a character. With E2 82 AC and a limit of 2, Length goes from 2 to 0 and the whole
  // character is left out.
  size_t Length = AMaxBytes;
  while (Length > Floor && IsUtf8ContinuationByte(AText[Length]))
    --Length;
  return Length;
}

// The code point is written as given, without a check, so callers must replace surrogates first,
// as DecodeUtf16 does. Example: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string &AText, uint32_t ACodePoint) {
  if (ACodePoint < 0x80)
    AText += static_cast<char>(ACodePoint);
  else if (ACodePoint < 0x800) {
    AText += static_cast<char>(0xC0 | (ACodePoint >> 6));
    AText += static_cast<char>(0x80 | (ACodePoint & 0x3F));
  } else if (ACodePoint < 0x10000) {
    AText += static_cast<char>(0xE0 | (ACodePoint >> 12));
    AText += static_cast<char>(0x80 | ((ACodePoint >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACodePoint & 0x3F));
  } else {
    AText += static_cast<char>(0xF0 | (ACodePoint >> 18));
    AText += static_cast<char>(0x80 | ((ACodePoint >> 12) & 0x3F));
    AText += static_cast<char>(0x80 | ((ACodePoint >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACodePoint & 0x3F));
  }
}

std::string DecodeUtf8OrLatin1(std::string_view AText, bool AWhole) {
  if (IsValidUtf8(AText))
    return std::string(AText);
  std::string Result;
  Result.reserve(AText.size() + AText.size() / 8);
  for (size_t I = 0; I < AText.size();) {
    // With AWhole the length stays 0, so even valid sequences are taken byte by byte. For C3 A9 FF
    // that gives three characters; without AWhole, C3 A9 stays one character and only FF is
    // converted. A Latin-1 byte equals its code point, so AppendUtf8 needs no table.
    const size_t Length = AWhole ? 0 : Utf8SequenceLength(AText, I);
    if (Length > 0) {
      Result.append(AText.substr(I, Length));
      I += Length;
    } else
      AppendUtf8(Result, static_cast<unsigned char>(AText[I++]));
  }
  return Result;
}

// --- UTF-16 -----------------------------------------------------------------

bool IsHighSurrogate(uint32_t ACode) {
  return ACode >= 0xD800 && ACode <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t ACode) {
  return ACode >= 0xDC00 && ACode <= 0xDFFF;
}

uint32_t JoinSurrogates(uint32_t AHigh, uint32_t ALow) {
  // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // The arguments must already have passed IsHighSurrogate and IsLowSurrogate.
  return 0x10000 + ((AHigh - 0xD800) << 10) + (ALow - 0xDC00);
}

std::string DecodeUtf16(const uint8_t *AData, size_t AUnits) {
  const auto Unit = [AData](size_t I) {
    // Put together from single bytes, so AData needs no alignment and the byte order of the
    // machine does not matter.
    return static_cast<uint32_t>(AData[2 * I] | (AData[2 * I + 1] << 8));
  };
  std::string Result;
  Result.reserve(AUnits);
  for (size_t I = 0; I < AUnits; ++I) {
    const uint32_t Code = Unit(I);
    // The bounds test must come before the look at the next unit; a high surrogate in the last
    // place counts as unpaired.
    if (IsHighSurrogate(Code) && I + 1 < AUnits && IsLowSurrogate(Unit(I + 1))) {
      AppendUtf8(Result, JoinSurrogates(Code, Unit(I + 1)));
      ++I;
    } else
      AppendUtf8(Result, IsHighSurrogate(Code) || IsLowSurrogate(Code) ? 0xFFFD : Code);
  }
  return Result;
}

std::string EncodeUtf16(const std::string &AText) {
  TTextDecoder Sanitizer("UTF-8");
  const std::string Text = Sanitizer.Decode(AText.data(), AText.size()) + Sanitizer.Finish();
  std::string Result;
  auto Put = [&Result](uint32_t AUnit) {
    Result += static_cast<char>(AUnit & 0xFF);
    Result += static_cast<char>(AUnit >> 8);
  };
  for (size_t I = 0; I < Text.size();) {
    const auto Lead = static_cast<unsigned char>(Text[I]);
    // Text is well-formed by now, so the lead byte alone gives the length and the reads of Text[I
    // + K] stay inside the string.
    const int Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    uint32_t CodePoint = Length == 1   ? Lead
                         : Length == 2 ? Lead & 0x1F
                         : Length == 3 ? Lead & 0x0F
                                       : Lead & 0x07;
    for (int K = 1; K < Length; ++K)
      CodePoint = (CodePoint << 6) | (static_cast<unsigned char>(Text[I + K]) & 0x3F);
    I += Length;
    if (CodePoint >= 0x10000) {
      // The reverse of JoinSurrogates: 0x1F600 leaves 0xF600, whose upper bits give D83D and whose
      // lower ten bits give DE00.
      CodePoint -= 0x10000;
      Put(0xD800 + (CodePoint >> 10));
      Put(0xDC00 + (CodePoint & 0x3FF));
    } else {
      Put(CodePoint);
    }
  }
  return Result;
}

// --- The locale's character set ---------------------------------------------

std::string LocaleCharset() {
  // This depends on the locale that setlocale has put in force; a program starts in the "C"
  // locale, which ends up as UTF-8 here.
  const char *Codeset = nl_langinfo(CODESET);
  const std::string Charset = Codeset != nullptr ? Codeset : "";
  // ASCII is what an unset locale reports; reading UTF-8 keeps its text and
  // the engines' non-ASCII names readable.
  if (Charset.empty() || Charset == "ANSI_X3.4-1968" || Charset == "ASCII" || Charset == "US-ASCII")
    return "UTF-8";
  return Charset;
}

bool IsUtf8Charset(const std::string &ACharset) {
  std::string Upper;
  for (char C : ACharset)
    if (C != '-' && C != '_')
      Upper += ToUpperAscii(C);
  return Upper == "UTF8";
}

TTextDecoder::TTextDecoder() : TTextDecoder(LocaleCharset()) {}

TTextDecoder::TTextDecoder(const std::string &ACharset) {
  // For UTF-8, and also when iconv does not know the set, FIconv keeps its failure value and
  // Decode reads the bytes as UTF-8.
  if (!IsUtf8Charset(ACharset))
    FIconv = iconv_open("UTF-8", ACharset.c_str());
}

TTextDecoder::~TTextDecoder() {
  if (FIconv != NoConverter)
    iconv_close(FIconv);
}

std::string TTextDecoder::Decode(const char *ABytes, size_t ASize) {
  // The new bytes go behind those left from the last piece, so a character split between two calls
  // is whole again before decoding.
  FPending.append(ABytes, ASize);
  return FIconv != NoConverter ? DecodeWithIconv() : DecodeUtf8();
}

std::string TTextDecoder::Finish() {
  std::string Result = FPending.empty() ? "" : std::string(ReplacementCharacter);
  FPending.clear();
  // Puts the converter back into its initial shift state, so that the decoder can start on a new
  // text.
  if (FIconv != NoConverter)
    iconv(FIconv, nullptr, nullptr, nullptr, nullptr);
  return Result;
}

// One U+FFFD for each maximal part of an invalid sequence, as Unicode
// recommends, so that the valid text around it is never swallowed.
std::string TTextDecoder::DecodeUtf8() {
  std::string Result;
  Result.reserve(FPending.size());
  size_t I = 0;
  while (I < FPending.size()) {
    size_t Length;
    const size_t Valid = Utf8ValidPrefix(FPending, I, Length);
    if (Length == 0) {
      Result += ReplacementCharacter;
      ++I;
    } else if (Valid == Length) {
      Result.append(FPending, I, Length);
      I += Length;
    } else if (I + Valid == FPending.size()) {
      break; // the rest of a character comes with the next piece
    } else {
      Result += ReplacementCharacter;
      I += Valid;
    }
  }
  // Only an unfinished character stays, at most three bytes.
  FPending.erase(0, I);
  return Result;
}

std::string TTextDecoder::DecodeWithIconv() {
  std::string Result;
  // In points into FPending, which must not change until the erase at the end has used the
  // distance covered.
  char *In = FPending.data();
  size_t InLeft = FPending.size();
  for (int Error; InLeft > 0 && (Error = Convert(FIconv, In, InLeft, Result)) != 0;) {
    if (Error == EINVAL)
      break; // the rest of a character comes with the next piece
    // Only one byte is skipped, so decoding resumes at the earliest place where a valid character
    // could start.
    Result += ReplacementCharacter;
    ++In;
    --InLeft;
  }
  FPending.erase(0, static_cast<size_t>(In - FPending.data()));
  return Result;
}

std::string EncodeForLocale(const std::string &AText, const std::string &ACharset) {
  if (IsUtf8Charset(ACharset))
    return AText;
  iconv_t Converter = iconv_open(ACharset.c_str(), "UTF-8");
  if (Converter == NoConverter)
    return AText;
  std::string Input = AText;
  std::string Result;
  char *In = Input.data();
  size_t InLeft = Input.size();
  while (InLeft > 0 && Convert(Converter, In, InLeft, Result) != 0) {
    // A character the set lacks, or a broken one: skip all of its bytes.
    Result += '?';
    // At least one byte is skipped, so the loop always advances. A two-byte character the set
    // lacks gives a single '?'. A character cut off at the end is replaced as well, as no further
    // piece follows.
    do {
      ++In;
      --InLeft;
    } while (InLeft > 0 && IsUtf8ContinuationByte(*In));
  }
  char Buffer[64];
  char *Out = Buffer;
  size_t OutLeft = sizeof(Buffer);
  // In a character set with shift states, this call writes the bytes that return to the initial
  // state, so it must follow the last character and precede iconv_close.
  iconv(Converter, nullptr, nullptr, &Out, &OutLeft);
  Result.append(Buffer, static_cast<size_t>(Out - Buffer));
  iconv_close(Converter);
  return Result;
}

// --- Floating-point numbers -------------------------------------------------

bool ParseFloat(std::string_view AText, double &AValue) {
  AText = TrimmedBlanks(AText);
  bool Negative = false;
  // from_chars takes no leading "+", so the sign is handled here. The second test is needed
  // because from_chars does accept "-", and "--1" would otherwise read as 1.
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
  // Refuses trailing characters, as in "1.5x". A number out of range still passes, since
  // from_chars then also reports the end of its text.
  if (End != Last)
    return false;
  if (Error == std::errc::result_out_of_range) {
    // The largest double is written rounded up past itself, so an overflow
    // reads as the largest double; an underflow reads as the nearest value.
    static const locale_t CLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // from_chars leaves Value unchanged when out of range, so the text is read again, in the "C"
    // locale to keep "." as the decimal point. The largest double, written by FormatFloat as
    // "1.79769313486232E308", overflows and comes back through here.
    Value = strtod_l(std::string(AText).c_str(), nullptr, CLocale);
    if (std::isinf(Value))
      Value = std::numeric_limits<double>::max();
  } else if (Error != std::errc())
    return false;
  // The only write to AValue, after every check has passed. The sign comes last, so a negative
  // overflow becomes the lowest double.
  AValue = Negative ? -Value : Value;
  return true;
}

std::string FormatFloat(double AValue) {
  if (std::isnan(AValue))
    return "NAN";
  if (std::isinf(AValue))
    return AValue < 0 ? "-INF" : "INF";
  // Negative zero compares equal as well, so it is written without a sign.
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
  // With trailing zeros gone, 0.1 + 0.2 is written as "0.3"; one digit is always kept.
  while (Digits.size() > 1 && Digits.back() == '0')
    Digits.pop_back();
  int Exponent = 0;
  std::string_view ExponentText = Text.substr(ExponentAt + 1);
  // from_chars would stop at the "+" and leave Exponent at 0.
  if (!ExponentText.empty() && ExponentText.front() == '+')
    ExponentText.remove_prefix(1);
  std::from_chars(ExponentText.data(), ExponentText.data() + ExponentText.size(), Exponent);

  std::string Out = AValue < 0 ? "-" : "";
  // The exponent is that of the rounded number: 999999999999999.875 rounds up to
  // 1.00000000000000e+15 and is written "1E15".
  if (Exponent >= 15 || Exponent < -5) {
    Out += Digits[0];
    if (Digits.size() > 1)
      Out += "." + Digits.substr(1);
    Out += "E" + std::to_string(Exponent);
  } else if (Exponent < 0) {
    // 0.00123 has Digits "123" and Exponent -3: two zeros follow the point, giving "0.00123".
    Out += "0." + std::string(static_cast<size_t>(-Exponent - 1), '0') + Digits;
  } else {
    // 1500 has Digits "15" and Exponent 3, so two zeros fill it up to four integer digits; 12.5
    // has "125" and 1, so the point goes after the second digit.
    const size_t IntegerDigits = static_cast<size_t>(Exponent) + 1;
    if (Digits.size() <= IntegerDigits)
      Out += Digits + std::string(IntegerDigits - Digits.size(), '0');
    else
      Out += Digits.substr(0, IntegerDigits) + "." + Digits.substr(IntegerDigits);
  }
  return Out;
}

} // namespace rw
