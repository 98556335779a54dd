// SPDX-License-Identifier: GPL-3.0-or-later
// The filter that restricts the moves an engine may consider at the root.
#pragma once

#include <string>
#include <vector>

namespace rw {

class TRootMoves {
public:
  // Accept every move: no exclude-all mode, both lists empty.
  void Clear();
  void ExcludeAll();
  void IncludeAll() { Clear(); }
  // Moves compare without regard to ASCII letter case; adding a move that the
  // target list already holds raises EStringListError.
  void Exclude(const std::string &AMove);
  void Include(const std::string &AMove);

  bool AcceptAll() const { return FExcludeList.empty(); }
  bool AcceptMove(const std::string &AMove) const;
  // The included moves in sorted order, each followed by one blank.
  std::string GetIncludedMoves() const;

private:
  // Sorted, case-insensitive, without duplicates.
  std::vector<std::string> FIncludeList;
  std::vector<std::string> FExcludeList;
  bool FExcludeAllMode = false;
};

} // namespace rw
