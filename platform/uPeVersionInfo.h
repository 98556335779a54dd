// SPDX-License-Identifier: GPL-3.0-or-later
// Reader of the version information resource (VS_VERSIONINFO) of Windows PE files.
//
// Engine executables come from anywhere, so every byte is treated as hostile: all offsets are
// bounds-checked, the resource walk has a fixed depth and loops are bounded by the data they walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rw {

class TPeVersionInfo {
public:
  // False when the file cannot be opened, is no PE file or has no version resource. Only the
  // headers and the resource structures are read, so large executables cost little.
  bool LoadFromFile(const std::string &AFileName);
  bool LoadFromMemory(const uint8_t *AData, size_t ASize);
  void Clear();

  bool HasVersionInfo() const { return FHasVersionInfo; }
  bool HasFixedFileInfo() const { return FHasFixedFileInfo; }
  // Major, minor, release, build; all 0 without fixed file info.
  std::array<uint16_t, 4> FileVersion() const { return FFileVersion; }

  // The value StringFileInfo\<ABlockName>\<AKey>, as UTF-8. Block names and keys match without
  // regard to ASCII case, as the Windows lookup does.
  std::optional<std::string> QueryString(const std::string &ABlockName,
                                         const std::string &AKey) const;
  // VarFileInfo\Translation as (language, code page) pairs.
  std::vector<std::pair<uint16_t, uint16_t>> Translations() const;
  // The program's lookup of a string value: block "040904E4" first, then, when exactly one
  // translation is listed, the block that translation names; a value from the second block wins.
  std::string QueryValue(const std::string &AKey) const;

  // The block name a translation refers to, e.g. "040704B0".
  static std::string BlockName(uint16_t ALanguage, uint16_t ACodePage);

private:
  bool Assign(std::vector<uint8_t> AResource);

  bool FHasVersionInfo = false;
  bool FHasFixedFileInfo = false;
  std::array<uint16_t, 4> FFileVersion{};
  // The raw VS_VERSIONINFO resource; queries walk it the way the Windows lookup does.
  std::vector<uint8_t> FData;
};

} // namespace rw
