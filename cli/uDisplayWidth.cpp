// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/uDisplayWidth.h"

#include "platform/uCodec.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <vector>

namespace rw {

namespace {

struct TCluster {
  size_t Start; // byte offset
  size_t Width;
};

// The code point at AIndex and its length in bytes; a byte that begins no
// well-formed sequence counts as one character of its own.
std::pair<char32_t, size_t> CodePointAt(std::string_view AText, size_t AIndex) {
  const size_t Length = Utf8SequenceLength(AText, AIndex);
  if (Length == 0)
    return {0xFFFD, 1};
  const auto Byte = [&](size_t I) {
    return char32_t(static_cast<unsigned char>(AText[AIndex + I]));
  };
  switch (Length) {
  case 1:
    return {Byte(0), 1};
  case 2:
    return {((Byte(0) & 0x1F) << 6) | (Byte(1) & 0x3F), 2};
  case 3:
    return {((Byte(0) & 0x0F) << 12) | ((Byte(1) & 0x3F) << 6) | (Byte(2) & 0x3F), 3};
  default:
    return {((Byte(0) & 0x07) << 18) | ((Byte(1) & 0x3F) << 12) | ((Byte(2) & 0x3F) << 6) |
                (Byte(3) & 0x3F),
            4};
  }
}

// glibc's width tables follow Unicode whatever the user's locale: they are
// read in the built-in C.UTF-8 locale, so that a table lines up the same
// under LANG=C.
class TWidthLocale {
public:
  TWidthLocale() : FLocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr))) {}
  ~TWidthLocale() {
    if (FLocale != locale_t(nullptr))
      freelocale(FLocale);
  }
  TWidthLocale(const TWidthLocale &) = delete;
  TWidthLocale &operator=(const TWidthLocale &) = delete;
  locale_t Locale() const { return FLocale; }

private:
  locale_t FLocale;
};

// Switches the calling thread to the width locale while it lives.
class TUseWidthLocale {
public:
  TUseWidthLocale() {
    static const TWidthLocale Width;
    if (Width.Locale() != locale_t(nullptr))
      FOld = uselocale(Width.Locale());
  }
  ~TUseWidthLocale() {
    if (FOld != locale_t(nullptr))
      uselocale(FOld);
  }
  TUseWidthLocale(const TUseWidthLocale &) = delete;
  TUseWidthLocale &operator=(const TUseWidthLocale &) = delete;

private:
  locale_t FOld = locale_t(nullptr);
};

bool IsRegionalIndicator(char32_t ACode) {
  return ACode >= 0x1F1E6 && ACode <= 0x1F1FF;
}
bool IsEmojiModifier(char32_t ACode) {
  return ACode >= 0x1F3FB && ACode <= 0x1F3FF;
}
constexpr char32_t ZeroWidthJoiner = 0x200D;

// The columns of one code point: 0 for marks that lean on the one before.
int CodePointWidth(char32_t ACode) {
  if (ACode < 0x80)
    return ACode >= 0x20 && ACode != 0x7F ? 1 : 0;
  const int Width = wcwidth(wchar_t(ACode));
  return Width < 0 ? 1 : Width; // unassigned or private: one column, as terminals draw it
}

std::vector<TCluster> Clusters(std::string_view AText) {
  TUseWidthLocale Locale;
  std::vector<TCluster> Result;
  char32_t Previous = 0;
  bool OpenFlag = false; // the cluster is one regional indicator waiting for its pair
  for (size_t I = 0; I < AText.size();) {
    const auto [Code, Length] = CodePointAt(AText, I);
    const int Width = CodePointWidth(Code);
    const bool Joins =
        !Result.empty() && (Width == 0 || Previous == ZeroWidthJoiner || IsEmojiModifier(Code) ||
                            (OpenFlag && IsRegionalIndicator(Code)));
    if (Joins) {
      if (OpenFlag && IsRegionalIndicator(Code))
        Result.back().Width = 2; // a flag
      OpenFlag = false;
    } else {
      Result.push_back({I, size_t(Width)});
      OpenFlag = IsRegionalIndicator(Code);
    }
    Previous = Code;
    I += Length;
  }
  return Result;
}

} // namespace

size_t DisplayWidth(std::string_view AText) {
  // Plain ASCII, the common case, needs no tables.
  size_t Width = 0;
  for (char C : AText) {
    if (static_cast<unsigned char>(C) >= 0x80) {
      Width = 0;
      for (const TCluster &Cluster : Clusters(AText))
        Width += Cluster.Width;
      return Width;
    }
    Width += C >= 0x20 && C != 0x7F ? 1 : 0;
  }
  return Width;
}

size_t FittingPrefix(std::string_view AText, size_t AWidth) {
  size_t Used = 0;
  for (const TCluster &Cluster : Clusters(AText)) {
    if (Used + Cluster.Width > AWidth)
      return Cluster.Start;
    Used += Cluster.Width;
  }
  return AText.size();
}

size_t FittingSuffix(std::string_view AText, size_t AWidth) {
  const std::vector<TCluster> All = Clusters(AText);
  size_t Used = 0, Start = AText.size();
  for (size_t I = All.size(); I-- > 0;) {
    if (Used + All[I].Width > AWidth)
      break;
    Used += All[I].Width;
    Start = All[I].Start;
  }
  return Start;
}

} // namespace rw
