// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uTrafficLogName.h"

#include "platform/uCodec.h"
#include "services/uAppFolders.h"

#include <cstdint>
#include <cstdio>

namespace rw {

std::string MakeId(const std::string &APath) {
  std::string Result;
  Result.reserve(APath.size() + 8);
  for (const char C : APath) {
    // Both separators become a hyphen so that the path reads naturally; the
    // characters a file name may not hold elsewhere become look-alikes.
    switch (C) {
    case '\\':
    case '/':
      Result += '-';
      break;
    case ':':
      Result += "\u02D0";
      break;
    case '*':
      Result += "\u2731";
      break;
    case '?':
      Result += "\uFE16";
      break;
    case '"':
      Result += "\uFF02";
      break;
    case '<':
      Result += "\uFF1C";
      break;
    case '>':
      Result += "\uFF1E";
      break;
    case '|':
      Result += "\uFF5C";
      break;
    default:
      Result += C;
    }
  }
  return Result;
}

namespace {

// The identifier without the hyphen of the root folder, so that the name is
// no option to grep, ls or rm ("usr-games-stockfish"). A folder whose name
// begins with a hyphen would bring one back: that one becomes the look-alike
// U+2010, as the other characters a file name should not begin with do.
std::string WithoutLeadingHyphen(const std::string &AId) {
  std::string Result = AId.starts_with('-') ? AId.substr(1) : AId;
  if (Result.starts_with('-'))
    Result.replace(0, 1, "\u2010");
  return Result;
}

} // namespace

std::string TrafficLogName(const std::string &AId) {
  // A file name holds at most 255 bytes; the rest leaves room for the
  // logger's number, its rotation and ".log".
  constexpr size_t MaxName = 200;
  const std::string Name = WithoutLeadingHyphen(AId);
  if (Name.size() <= MaxName)
    return Name;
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
  while (HeadEnd > 0 && IsUtf8ContinuationByte(Name[HeadEnd]))
    --HeadEnd;
  size_t TailStart = Name.size() - Keep;
  while (TailStart < Name.size() && IsUtf8ContinuationByte(Name[TailStart]))
    ++TailStart;
  return Name.substr(0, HeadEnd) + "~" + HashText + "~" + Name.substr(TailStart);
}

std::string DefaultLogFileName(const TFileName &AFileName) {
  return ProcessTempFolder() + TrafficLogName(MakeId(AFileName)) + ".log";
}

} // namespace rw
