// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PE version reader and runs every query on whatever it kept.
#include "platform/uPeVersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Every value handed out must be well-formed UTF-8, whatever the resource held.
bool IsUtf8(const std::string &AText) {
  size_t I = 0;
  while (I < AText.size()) {
    const auto Lead = static_cast<unsigned char>(AText[I]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. A stray continuation byte such as 0x80 matches nothing and gets 0.
    size_t Length = Lead < 0x80         ? 1
                    : (Lead >> 5) == 6  ? 2
                    : (Lead >> 4) == 14 ? 3
                    : (Lead >> 3) == 30 ? 4
                                        : 0;
    // Must come before the loop below, which would otherwise read past the end when a sequence is
    // cut short.
    if (Length == 0 || I + Length > AText.size())
      return false;
    for (size_t J = 1; J < Length; ++J)
      if ((static_cast<unsigned char>(AText[I + J]) & 0xC0) != 0x80)
        return false;
    I += Length;
  }
  return true;
}

// Stays active with NDEBUG, unlike assert.
void Check(bool ACondition) {
  if (!ACondition)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  rw::TPeVersionInfo Info;
  const bool Loaded = Info.LoadFromMemory(AData, ASize);
  Check(Loaded == Info.HasVersionInfo());
  // Fixed file info implies version info, but version info may come without it.
  Check(Info.HasVersionInfo() || !Info.HasFixedFileInfo());
  // Asked even after a failed load, when all four parts must be 0.
  const auto Version = Info.FileVersion();
  if (!Info.HasFixedFileInfo())
    Check(Version[0] == 0 && Version[1] == 0 && Version[2] == 0 && Version[3] == 0);

  const auto Translations = Info.Translations();
  Check(Loaded || Translations.empty());
  for (const auto &[Language, CodePage] : Translations) {
    const std::string Block = rw::TPeVersionInfo::BlockName(Language, CodePage);
    // Four hex digits each for language and code page, as in "040904E4" below.
    Check(Block.size() == 8);
    for (const char *Key : {"ProductVersion", "ProductName", "FileDescription"})
      if (auto Value = Info.QueryString(Block, Key))
        Check(Loaded && IsUtf8(*Value));
  }
  // "\xFF" is not valid UTF-8, so the lookup also has to cope with a malformed key.
  for (const char *Key : {"ProductVersion", "ProductName", "CompanyName", "", "\xFF"}) {
    if (auto Value = Info.QueryString("040904E4", Key))
      Check(Loaded && IsUtf8(*Value));
    // Returns a plain string, so after a failed load the answer has to be empty.
    const std::string Value = Info.QueryValue(Key);
    Check(IsUtf8(Value));
    Check(Loaded || Value.empty());
  }
  return 0;
}
