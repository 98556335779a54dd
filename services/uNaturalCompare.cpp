// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uNaturalCompare.h"
#include "platform/uAscii.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rw {

namespace {

bool IsDigit(char AChar) {
  return AChar >= '0' && AChar <= '9';
}

// Bytes that are not valid UTF-8 sort after every code point, each by its value.
constexpr char32_t InvalidByteBase = 0x110000;

// Decodes one UTF-8 sequence at AIndex and moves past it. Never reads beyond
// the text; a malformed sequence yields its first byte alone.
char32_t DecodeAt(std::string_view AText, size_t &AIndex) {
  const auto Lead = static_cast<unsigned char>(AText[AIndex]);
  size_t Length;
  char32_t Code;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
    Code = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    Code = Lead & 0x0F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    Code = Lead & 0x07;
  } else {
    ++AIndex;
    return InvalidByteBase + Lead;
  }
  if (AText.size() - AIndex < Length) {
    ++AIndex;
    return InvalidByteBase + Lead;
  }
  for (size_t I = 1; I < Length; ++I) {
    const auto Next = static_cast<unsigned char>(AText[AIndex + I]);
    if ((Next & 0xC0) != 0x80) {
      ++AIndex;
      return InvalidByteBase + Lead;
    }
    Code = (Code << 6) | (Next & 0x3F);
  }
  AIndex += Length;
  return Code;
}

// Simple lower-case mapping of the letters that file names commonly hold.
char32_t FoldNonAscii(char32_t ACode) {
  if ((ACode >= 0xC0 && ACode <= 0xDE && ACode != 0xD7) || (ACode >= 0x391 && ACode <= 0x3AB) ||
      (ACode >= 0x410 && ACode <= 0x42F))
    return ACode + 0x20;
  if (ACode >= 0x400 && ACode <= 0x40F)
    return ACode + 0x50;
  if (ACode == 0x178)
    return 0xFF;
  // Latin Extended-A pairs each capital with the small letter after it; the
  // pairs start on even code points except between U+0139 and U+0148 and
  // from U+0179 on. U+0130 and U+0131 (dotted and dotless i) stay apart.
  const bool OddPairs = (ACode >= 0x139 && ACode <= 0x148) || (ACode >= 0x179 && ACode <= 0x17E);
  const bool EvenPairs = (ACode >= 0x100 && ACode <= 0x12F) || (ACode >= 0x132 && ACode <= 0x137) ||
                         (ACode >= 0x14A && ACode <= 0x177);
  if ((OddPairs && ACode % 2 == 1) || (EvenPairs && ACode % 2 == 0))
    return ACode + 1;
  return ACode;
}

char32_t NextFolded(std::string_view AText, size_t &AIndex) {
  const char Char = AText[AIndex];
  if (static_cast<unsigned char>(Char) < 0x80) {
    ++AIndex;
    return char32_t(ToLowerAscii(Char));
  }
  return FoldNonAscii(DecodeAt(AText, AIndex));
}

// The digit run at AIndex without its leading zeros; AIndex moves past the run.
std::string_view DigitRun(std::string_view AText, size_t &AIndex) {
  while (AIndex < AText.size() && AText[AIndex] == '0')
    ++AIndex;
  const size_t Start = AIndex;
  while (AIndex < AText.size() && IsDigit(AText[AIndex]))
    ++AIndex;
  return AText.substr(Start, AIndex - Start);
}

int Sign(int AValue) {
  return (AValue > 0) - (AValue < 0);
}

} // namespace

int NaturalCompare(std::string_view A, std::string_view B) {
  // Paths in one folder share a long start. Where both have the same ASCII
  // bytes the comparison goes on after them, from the last character that
  // is no digit: a digit run is compared whole.
  size_t Same = 0;
  const size_t Shorter = std::min(A.size(), B.size());
  while (Same < Shorter && A[Same] == B[Same] && static_cast<unsigned char>(A[Same]) < 0x80)
    ++Same;
  while (Same > 0 && IsDigit(A[Same - 1]))
    --Same;
  size_t I = Same;
  size_t J = Same;
  while (I < A.size() && J < B.size()) {
    if (IsDigit(A[I]) && IsDigit(B[J])) {
      // Compared as text, digit runs of any length keep their numeric order:
      // the longer run is the larger number, runs of one length compare digit by digit.
      const std::string_view RunA = DigitRun(A, I);
      const std::string_view RunB = DigitRun(B, J);
      if (RunA.size() != RunB.size())
        return RunA.size() < RunB.size() ? -1 : 1;
      if (const int Order = std::memcmp(RunA.data(), RunB.data(), RunA.size()); Order != 0)
        return Sign(Order);
      continue;
    }
    const char32_t CharA = NextFolded(A, I);
    const char32_t CharB = NextFolded(B, J);
    if (CharA != CharB)
      return CharA < CharB ? -1 : 1;
  }
  if (I < A.size())
    return 1;
  return J < B.size() ? -1 : 0;
}

} // namespace rw
