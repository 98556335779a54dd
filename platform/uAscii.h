// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII letter case, the only case folding the program does: protocol
// keywords, option names, file extensions and settings keys are ASCII, and
// bytes of other scripts must pass through untouched.
#pragma once

#include <string>
#include <string_view>

namespace rw {

constexpr char ToUpperAscii(char AChar) {
  return AChar >= 'a' && AChar <= 'z' ? static_cast<char>(AChar - 'a' + 'A') : AChar;
}

constexpr char ToLowerAscii(char AChar) {
  return AChar >= 'A' && AChar <= 'Z' ? static_cast<char>(AChar - 'A' + 'a') : AChar;
}

constexpr bool IsUpperAscii(char AChar) {
  return AChar >= 'A' && AChar <= 'Z';
}
constexpr bool IsLowerAscii(char AChar) {
  return AChar >= 'a' && AChar <= 'z';
}

inline std::string UpperCaseAscii(std::string AText) {
  for (char &C : AText)
    C = ToUpperAscii(C);
  return AText;
}

inline std::string LowerCaseAscii(std::string AText) {
  for (char &C : AText)
    C = ToLowerAscii(C);
  return AText;
}

constexpr bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (ToLowerAscii(A[I]) != ToLowerAscii(B[I]))
      return false;
  return true;
}

// Letters a to z match their capitals; every other byte only itself.
constexpr bool StartsWithTextAscii(std::string_view AText, std::string_view APrefix) {
  return AText.size() >= APrefix.size() && SameTextAscii(AText.substr(0, APrefix.size()), APrefix);
}

constexpr bool EndsWithTextAscii(std::string_view AText, std::string_view ASuffix) {
  return AText.size() >= ASuffix.size() &&
         SameTextAscii(AText.substr(AText.size() - ASuffix.size()), ASuffix);
}

} // namespace rw
