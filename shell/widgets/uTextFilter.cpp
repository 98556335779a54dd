// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/widgets/uTextFilter.h"
#include "platform/uAscii.h"

#include <QString>

#include <algorithm>

namespace rw {

namespace {

// Decides whether a text passes a pattern. Each setter ignores a value it already holds; any other
// goes to Changed(), which rebuilds the prepared pattern, its words and its length and then tells
// the owner. Accept() puts the cell text through the same Prepare() as the pattern, so the two
// sides differ only where the modes say they should. The stored forms depend on pattern and modes
// together, so a new mode needs the same rebuild.
bool IsAscii(std::string_view AText) {
  return std::all_of(AText.begin(), AText.end(),
                     [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

std::vector<std::string> SplitWords(std::string_view AText) {
  std::vector<std::string> Result;
  size_t Pos = 0;
  while (Pos < AText.size()) {
    size_t End = AText.find(' ', Pos);
    if (End == std::string_view::npos)
      End = AText.size();
    // Skips the empty pieces that leading or doubled blanks leave: "a  b" gives two words.
    if (End > Pos)
      Result.emplace_back(AText.substr(Pos, End - Pos));
    Pos = End + 1;
  }
  return Result;
}

bool StartsWith(std::string_view AText, std::string_view APrefix) {
  return AText.substr(0, APrefix.size()) == APrefix;
}

} // namespace

void TTextFilter::SetPattern(const std::string &AValue) {
  if (AValue == FPattern)
    return;
  FPattern = AValue;
  Changed();
}

void TTextFilter::SetIgnoreCase(bool AValue) {
  if (AValue == FIgnoreCase)
    return;
  FIgnoreCase = AValue;
  Changed();
}

void TTextFilter::SetIgnoreDiacritics(bool AValue) {
  if (AValue == FIgnoreDiacritics)
    return;
  FIgnoreDiacritics = AValue;
  Changed();
}

void TTextFilter::SetIntelligent(bool AValue) {
  if (AValue == FIntelligent)
    return;
  FIntelligent = AValue;
  Changed();
}

void TTextFilter::Changed() {
  // Words and length derive from the prepared form, and all three must be current before FOnChange
  // runs, as the owner may call Accept() from it.
  FPrepared = Prepare(FPattern);
  FWords = SplitWords(FPrepared);
  // Characters, not bytes: UTF-8 continuation bytes do not count.
  FLength = static_cast<int>(std::count_if(FPrepared.begin(), FPrepared.end(), [](char C) {
    return (static_cast<unsigned char>(C) & 0xC0) != 0x80;
  }));
  if (FOnChange)
    FOnChange();
}

std::string TTextFilter::Prepare(std::string_view AText) const {
  // Most cell texts are ASCII: spare them the round trip through QString.
  if (IsAscii(AText)) {
    std::string Result(AText);
    return FIgnoreCase ? UpperCaseAscii(std::move(Result)) : Result;
  }
  QString Text = QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
  if (FIgnoreDiacritics) {
    // Form D splits "é" into "e" and a separate mark, which can then be removed.
    Text = Text.normalized(QString::NormalizationForm_D);
    Text.removeIf([](QChar C) {
      auto Category = C.category();
      return Category == QChar::Mark_NonSpacing || Category == QChar::Mark_SpacingCombining ||
             Category == QChar::Mark_Enclosing;
    });
    // Joins again what form D split without marks, such as Hangul syllables.
    Text = Text.normalized(QString::NormalizationForm_C);
  }
  if (FIgnoreCase)
    Text = Text.toUpper();
  return Text.toStdString();
}

bool TTextFilter::Accept(std::string_view AText) const {
  if (FPattern.empty())
    return true;
  std::string Text = Prepare(AText);
  if (!FIntelligent || FLength == 1)
    return StartsWith(Text, FPrepared);
  if (Text.find(FPrepared) != std::string::npos)
    return true;
  // A pattern of blanks alone has no words; the loop below would then accept every text.
  if (FWords.empty())
    return false;
  std::vector<std::string> Words = SplitWords(Text);
  for (size_t First = 0; First + FWords.size() <= Words.size(); ++First) {
    bool Match = true;
    for (size_t I = 0; I < FWords.size() && Match; ++I)
      Match = StartsWith(Words[First + I], FWords[I]);
    if (Match)
      return true;
  }
  return false;
}

} // namespace rw
