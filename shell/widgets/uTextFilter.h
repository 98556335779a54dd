// SPDX-License-Identifier: GPL-3.0-or-later
// A text pattern that decides which rows of a list are shown. Lists ask it
// about each cell text; it tells its owner when the pattern or a mode changes
// so the list can filter anew while the user types.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

class TTextFilter {
public:
  using TChangeEvent = std::function<void()>;

  const std::string &Pattern() const { return FPattern; }
  void SetPattern(const std::string &AValue);
  // Both on by default: people type "resume" and mean "Résumé".
  bool IgnoreCase() const { return FIgnoreCase; }
  void SetIgnoreCase(bool AValue);
  bool IgnoreDiacritics() const { return FIgnoreDiacritics; }
  void SetIgnoreDiacritics(bool AValue);
  // On by default. A one-character pattern accepts texts beginning with it;
  // a longer one accepts texts that contain it, or whose blank-separated
  // words, from some word on, begin one by one with the pattern's words
  // ("sto 16" accepts "Stockfish 16.1"). Off: texts beginning with the
  // pattern.
  bool Intelligent() const { return FIntelligent; }
  void SetIntelligent(bool AValue);

  bool IsEmpty() const { return FPattern.empty(); }
  bool Accept(std::string_view AText) const;

  const TChangeEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TChangeEvent AValue) { FOnChange = std::move(AValue); }

  // The form both sides take before they are compared: upper case and
  // without diacritic marks as the modes say.
  std::string Prepare(std::string_view AText) const;

private:
  void Changed();

  std::string FPattern;
  bool FIgnoreCase = true;
  bool FIgnoreDiacritics = true;
  bool FIntelligent = true;
  TChangeEvent FOnChange;
  // The prepared pattern, its words and its length in characters.
  std::string FPrepared;
  std::vector<std::string> FWords;
  int FLength = 0;
};

} // namespace rw
