// SPDX-License-Identifier: GPL-3.0-or-later
// Character sets and numbers as text: UTF-8 checked and repaired, Latin-1
// and UTF-16 turned into UTF-8 and back, the locale's character set in both
// directions, and floating-point numbers written and read the same way
// whatever the user's locale says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <string>
#include <string_view>

namespace rw {

// U+FFFD, which stands for bytes that make no character.
inline constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// --- UTF-8 ------------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at AIndex, 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8SequenceLength(std::string_view AText, size_t AIndex);
bool IsValidUtf8(std::string_view AText);
bool IsUtf8ContinuationByte(char AByte);
// The length of the longest start of AText that has at most AMaxBytes bytes
// and does not end inside a character, so that cut text stays valid UTF-8.
size_t Utf8PrefixLength(std::string_view AText, size_t AMaxBytes);
void AppendUtf8(std::string &AText, uint32_t ACodePoint);

// Valid UTF-8 stays; every byte outside a valid sequence is taken as Latin-1,
// so nothing is lost and the result is valid UTF-8. With AWhole, a single
// invalid byte makes the whole text Latin-1: a file without a byte-order mark
// is in one character set or the other, not a mixture.
std::string DecodeUtf8OrLatin1(std::string_view AText, bool AWhole);

// --- UTF-16 -----------------------------------------------------------------

bool IsHighSurrogate(uint32_t ACode);
bool IsLowSurrogate(uint32_t ACode);
// The code point of a high and a low surrogate.
uint32_t JoinSurrogates(uint32_t AHigh, uint32_t ALow);
// UTF-16LE text of AUnits code units; unpaired surrogates become U+FFFD.
std::string DecodeUtf16(const uint8_t *AData, size_t AUnits);
// UTF-8 text as UTF-16 code units, little-endian; invalid bytes become U+FFFD.
std::string EncodeUtf16(const std::string &AText);

// --- The locale's character set ---------------------------------------------

// The locale's character set; plain ASCII counts as UTF-8, of which it is a part.
std::string LocaleCharset();
// "UTF-8", "utf8", "UTF_8" ...
bool IsUtf8Charset(const std::string &ACharset);

// Turns bytes of a character set into UTF-8 text. Bytes that are invalid in
// the set become U+FFFD; a character cut off at the end of one piece is
// completed by the next, and Finish turns what is left of it into U+FFFD.
class TTextDecoder {
public:
  // The locale's character set (nl_langinfo(CODESET)).
  TTextDecoder();
  explicit TTextDecoder(const std::string &ACharset);
  ~TTextDecoder();
  TTextDecoder(const TTextDecoder &) = delete;
  TTextDecoder &operator=(const TTextDecoder &) = delete;

  std::string Decode(const char *ABytes, size_t ASize);
  std::string Finish();

private:
  std::string DecodeUtf8();
  std::string DecodeWithIconv();

  iconv_t FIconv = reinterpret_cast<iconv_t>(-1);
  // Bytes of a character whose end has not arrived yet.
  std::string FPending;
};

// UTF-8 text in the locale's character set; characters it cannot show become
// '?'.
std::string EncodeForLocale(const std::string &AText, const std::string &ACharset);

// --- Floating-point numbers -------------------------------------------------

// "." and an optional exponent; the whole text (blanks around it allowed)
// must be the number. False, and AValue untouched, for anything else.
bool ParseFloat(std::string_view AText, double &AValue);
// Fixed notation while the integer part has at most 15 digits and the
// magnitude is at least 0.00001, otherwise "d.dddE[-]x"; 15 significant
// digits; "NAN", "INF" and "-INF".
std::string FormatFloat(double AValue);

} // namespace rw
