// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uRootMoves.h"

#include "engine/uEngineExceptions.h"
#include "platform/uAscii.h"

#include <algorithm>

namespace rw {

namespace {

// Filters root moves with two sorted lists and a mode flag. Normally every move passes except
// those in the exclude list; in exclude-all mode none passes except those in the include list.
// Lookup, insertion and the duplicate check share this one order, since the binary searches depend
// on it.
bool LessIgnoringCase(const std::string &A, const std::string &B) {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return ToLowerAscii(X) < ToLowerAscii(Y);
  });
}

std::vector<std::string>::const_iterator Find(const std::vector<std::string> &AList,
                                              const std::string &AMove) {
  const auto Found = std::lower_bound(AList.begin(), AList.end(), AMove, LessIgnoringCase);
  // lower_bound gives the first entry not less than the move, which may be a different one: "d2d4"
  // in a list of "a2a4" and "e2e4" lands on "e2e4" and is rejected here.
  if (Found != AList.end() && !LessIgnoringCase(AMove, *Found))
    return Found;
  return AList.end();
}

void AddSorted(std::vector<std::string> &AList, const std::string &AMove) {
  const auto Position = std::lower_bound(AList.begin(), AList.end(), AMove, LessIgnoringCase);
  // Raised before the insertion, so the list stays as it was.
  if (Position != AList.end() && !LessIgnoringCase(AMove, *Position))
    throw EStringListError("String list does not allow duplicates");
  AList.insert(Position, AMove);
}

void RemoveIfPresent(std::vector<std::string> &AList, const std::string &AMove) {
  const auto Found = Find(AList, AMove);
  if (Found != AList.end())
    AList.erase(Found);
}

} // namespace

void TRootMoves::Clear() {
  FExcludeAllMode = false;
  FIncludeList.clear();
  FExcludeList.clear();
}

void TRootMoves::ExcludeAll() {
  FExcludeAllMode = true;
  FIncludeList.clear();
  FExcludeList.clear();
}

void TRootMoves::Exclude(const std::string &AMove) {
  // Taking the move out of the other list first keeps it from ever standing in both.
  RemoveIfPresent(FIncludeList, AMove);
  AddSorted(FExcludeList, AMove);
}

void TRootMoves::Include(const std::string &AMove) {
  RemoveIfPresent(FExcludeList, AMove);
  AddSorted(FIncludeList, AMove);
}

bool TRootMoves::AcceptMove(const std::string &AMove) const {
  if (FExcludeAllMode)
    return Find(FIncludeList, AMove) != FIncludeList.end();
  return Find(FExcludeList, AMove) == FExcludeList.end();
}

std::string TRootMoves::GetIncludedMoves() const {
  std::string Result;
  for (const std::string &Move : FIncludeList)
    Result += Move + ' ';
  return Result;
}

} // namespace rw
