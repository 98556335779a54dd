// SPDX-License-Identifier: GPL-3.0-or-later
// What an engine executable's file tells before it runs: the version
// information in a Windows program's headers, and the size and age of the
// data in its folder.
#pragma once

#include "catalogue/uFolderData.h"
#include "services/uDateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rw {

// What the executable's version information and its folder tell.
struct TExeInfo {
  std::string Version;
  std::string Name;
  uint64_t DataSize = 0;
  int64_t DataModifiedNs = 0;
  // What Windows program the headers describe ("Windows x64", ...); "" for
  // a Linux engine and for a Windows file that is no program.
  std::string Kind;
  // The file's content digest: files with the same one are byte for byte
  // the same; "" before it is read.
  std::string Digest;
  bool operator==(const TExeInfo &) const = default;
};

// What ReadExeInfo of a record reads, for the executable AFileName; AData,
// when known, is the data of its folder (engines that share a folder share
// it, and a scan reads it once). AMaybeWindows false: the listing has seen
// that the file is no Windows program, and its headers are not read again.
// ADigest, when given, is the digest of the file as it still is; else the
// file is read for it, unless AReadDigest is false (no other file can be a
// copy of it), which leaves the digest empty.
TExeInfo ExeInfoOf(const TFileName &AFileName, std::optional<TEngineData> AData = std::nullopt,
                   bool AMaybeWindows = true, std::string ADigest = {}, bool AReadDigest = true);
// The digest of a file's content (32 hexadecimal digits); "" when it cannot
// be read.
std::string ContentDigest(const TFileName &AFileName);
// The same digest of a content already read whole.
std::string DigestOfContent(std::string_view AContent);
// The size and newest modification of the files below AFolder that are not
// engine executables; raises for an empty folder name.
TEngineData EngineDataOf(const std::string &AFolder);

} // namespace rw
