// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uTrafficLogName.h"

#include "platform/uCodec.h"
#include "services/uAppFolders.h"

#include <cstdint>
#include <cstdio>

namespace rw {

std::string MakeId(const std::string &APath) {
  struct TLookAlike {
    char From;
    const char *To;
  };
  // Both separators become a hyphen so that the path reads naturally.
  static const TLookAlike LookAlikes[] = {
      {'\\', "-"},     {'/', "-"},      {':', "\u02D0"}, {'*', "\u2731"}, {'?', "\uFE16"},
      {'"', "\uFF02"}, {'<', "\uFF1C"}, {'>', "\uFF1E"}, {'|', "\uFF5C"},
  };
  std::string Result;
  Result.reserve(APath.size() + 8);
  for (char C : APath) {
    const char *Replacement = nullptr;
    for (const TLookAlike &L : LookAlikes)
      if (L.From == C)
        Replacement = L.To;
    if (Replacement != nullptr)
      Result += Replacement;
    else
      Result += C;
  }
  return Result;
}

std::string TrafficLogName(const std::string &AId) {
  // A file name holds at most 255 bytes; the rest leaves room for the
  // logger's number, its rotation and ".log".
  constexpr size_t MaxName = 200;
  if (AId.size() <= MaxName)
    return AId;
  // FNV-1a: the same path gets the same name in every run.
  uint64_t Hash = 14695981039346656037ull;
  for (unsigned char C : AId) {
    Hash ^= C;
    Hash *= 1099511628211ull;
  }
  char HashText[17];
  std::snprintf(HashText, sizeof(HashText), "%016llx", static_cast<unsigned long long>(Hash));
  // Head and tail keep the root and the engine's own folder and name
  // readable; neither cuts a UTF-8 character in two.
  const size_t Keep = (MaxName - sizeof(HashText) - 2) / 2;
  size_t HeadEnd = Keep;
  while (HeadEnd > 0 && IsUtf8ContinuationByte(AId[HeadEnd]))
    --HeadEnd;
  size_t TailStart = AId.size() - Keep;
  while (TailStart < AId.size() && IsUtf8ContinuationByte(AId[TailStart]))
    ++TailStart;
  return AId.substr(0, HeadEnd) + "~" + HashText + "~" + AId.substr(TailStart);
}

std::string DefaultLogFileName(const TFileName &AFileName) {
  return ProcessTempFolder() + TrafficLogName(MakeId(AFileName)) + ".log";
}

} // namespace rw
