#include "services/uEscapes.h"

#include "platform/uCodec.h"

#include <cstdint>
#include <utility>

namespace rw {

namespace {

// The control characters that EscapeControlCharacters writes as a backslash
// and a letter.
constexpr std::pair<char, char> Escapes[] = {
    {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'},   {'\n', 'n'},  {'\v', 'v'},
    {'\f', 'f'}, {'\r', 'r'}, {'\x1B', 'e'}, {'\\', '\\'},
};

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

// A "\u" code, joining a surrogate pair written as two escapes; a lone
// surrogate cannot be UTF-8 and becomes U+FFFD.
uint32_t ReadUnicodeEscape(std::string_view AText, size_t &AIndex, uint32_t ACode) {
  if (IsHighSurrogate(ACode) && AText.substr(AIndex).starts_with("\\u")) {
    size_t Next = AIndex + 2;
    uint32_t Low;
    if (ReadCode(AText, Next, 16, 4, Low) && IsLowSurrogate(Low)) {
      AIndex = Next;
      return JoinSurrogates(ACode, Low);
    }
  }
  return IsHighSurrogate(ACode) || IsLowSurrogate(ACode) ? 0xFFFD : ACode;
}

} // namespace

std::string UnescapeControlCharacters(std::string_view AText) {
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
      AppendUtf8(Result, Code);
    } else if (Escaped == 'x' && ReadCode(AText, I, 16, 2, Code))
      AppendUtf8(Result, Code);
    else if (Escaped == 'u' && ReadCode(AText, I, 16, 4, Code))
      AppendUtf8(Result, ReadUnicodeEscape(AText, I, Code));
    else // quotes, "?" and anything else stand for themselves
      Result += Escaped;
  }
  return Result;
}

} // namespace rw
