// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uExeInfo.h"

#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uPeImage.h"
#include "platform/uPeVersionInfo.h"
#include "services/uExceptions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace rw {

namespace {

std::string ReplaceAll(std::string AText, const std::string &AFrom, const std::string &ATo) {
  size_t Pos = 0;
  while ((Pos = AText.find(AFrom, Pos)) != std::string::npos) {
    AText.replace(Pos, AFrom.size(), ATo);
    Pos += ATo.size();
  }
  return AText;
}

// The product version and name, or the fixed file version, of a PE file.
void ReadVersionInfo(const TFileName &AFileName, TExeInfo &AInfo) {
  TPeVersionInfo Info;
  if (!Info.LoadFromFile(AFileName))
    return;
  AInfo.Version = ReplaceAll(Info.QueryValue("ProductVersion"), ", ", ".");
  if (AInfo.Version.empty()) {
    std::array<uint16_t, 4> V = {0, 0, 0, 0};
    if (Info.HasFixedFileInfo())
      V = Info.FileVersion();
    if (V[0] == 0 && V[1] == 0 && V[2] == 0 && V[3] == 0)
      AInfo.Version = "N/A";
    else
      AInfo.Version = std::to_string(V[0]) + "." + std::to_string(V[1]) + "." +
                      std::to_string(V[2]) + "." + std::to_string(V[3]);
  }
  AInfo.Name = Info.QueryValue("ProductName");
}

} // namespace

namespace {

// Two lanes of 64 bits over 8-byte words, each multiplied and rotated with
// its own constants, and the length at the end: copies are found among
// thousands of files, not guarded against forgers.
class TDigest {
public:
  // The next ASize bytes; only the last part may be no whole number of
  // words, and its tail counts as zeros (the length tells such files apart).
  void Add(const unsigned char *AData, size_t ASize) {
    for (size_t At = 0; At < ASize; At += 8) {
      uint64_t Word = 0;
      std::memcpy(&Word, AData + At, std::min<size_t>(8, ASize - At));
      A = std::rotl((A ^ Word) * 0x87C37B91114253D5ull, 31);
      B = std::rotl((B + Word) * 0x4CF5AD432745937Full, 27) ^ A;
    }
    Length += ASize;
  }
  uint64_t Size() const { return Length; }
  std::string Text() const {
    uint64_t X = A ^ Length;
    uint64_t Y = B ^ (Length * 0xFF51AFD7ED558CCDull);
    for (uint64_t *Lane : {&X, &Y}) {
      *Lane ^= *Lane >> 33;
      *Lane *= 0xC4CEB9FE1A85EC53ull;
      *Lane ^= *Lane >> 33;
    }
    char Result[33];
    std::snprintf(Result, sizeof(Result), "%016llx%016llx", static_cast<unsigned long long>(X),
                  static_cast<unsigned long long>(Y));
    return Result;
  }

private:
  uint64_t A = 0x9E3779B97F4A7C15ull, B = 0xC2B2AE3D27D4EB4Full;
  uint64_t Length = 0;
};

// The digest of what the open file AFd holds, read from its start; AHead,
// a whole number of words, is its start already read.
std::string DigestOf(int AFd, std::string_view AHead = {}) {
  TDigest Digest;
  Digest.Add(reinterpret_cast<const unsigned char *>(AHead.data()), AHead.size());
  // One buffer per thread: a scan reads thousands of small engines.
  static thread_local std::vector<unsigned char> Buffer(size_t(1) << 18);
  for (;;) {
    const ssize_t Read = pread(AFd, Buffer.data(), Buffer.size(), off_t(Digest.Size()));
    if (Read < 0 && errno == EINTR)
      continue;
    if (Read < 0)
      return {};
    Digest.Add(Buffer.data(), size_t(Read));
    // A short read of a file is its end: no further call to be told so.
    if (size_t(Read) < Buffer.size())
      break;
  }
  return Digest.Text();
}

// The file for reading; O_NONBLOCK, so that a FIFO put in an engine's place
// cannot stall the scan.
int OpenForReading(const TFileName &AFileName) {
  return open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

} // namespace

TExeInfo ExeInfoOf(const TFileName &AFileName, std::optional<TEngineData> AData, bool AMaybeWindows,
                   std::string ADigest, bool AReadDigest) {
  TExeInfo Result;
  const bool ReadDigest = ADigest.empty() && AReadDigest;
  // The headers and the digest are read through one opening of the file.
  const int File = AMaybeWindows || ReadDigest ? OpenForReading(AFileName) : -1;
  // The start of a file whose digest is wanted is read once, for its
  // headers too, and a small file whole; it is a whole number of words, so
  // the digest of a larger one goes on from it.
  alignas(8) char Head[SmallEngine + 8];
  const ssize_t HeadSize = ReadDigest && File >= 0 ? pread(File, Head, sizeof(Head), 0) : -1;
  const bool Whole = HeadSize >= 0 && size_t(HeadSize) < sizeof(Head);
  const std::string_view Start(Head, HeadSize > 0 ? size_t(HeadSize) : 0);
  // A Windows program need not carry ".exe": its headers tell, and only a
  // file that has them is worth the version reader's walk.
  if (const std::optional<TPeImage> Image =
          AMaybeWindows && File >= 0 && (!Whole || MayBeWindowsProgram(Start))
              ? ReadPeImageFrom(File)
              : std::nullopt) {
    Result.Kind = WindowsKind(*Image);
    ReadVersionInfo(AFileName, Result);
  }
  if (!ADigest.empty())
    Result.Digest = std::move(ADigest);
  else if (ReadDigest && Whole)
    Result.Digest = DigestOfContent(Start);
  else if (ReadDigest && File >= 0)
    Result.Digest = DigestOf(File, HeadSize > 0 ? Start : std::string_view());
  if (File >= 0)
    close(File);
  const TEngineData Data = AData ? *AData : EngineDataOf(FolderOf(AFileName));
  Result.DataSize = Data.Size;
  Result.DataModifiedNs = Data.NewestModifiedNs;
  return Result;
}

std::string DigestOfContent(std::string_view AContent) {
  TDigest Digest;
  Digest.Add(reinterpret_cast<const unsigned char *>(AContent.data()), AContent.size());
  return Digest.Text();
}

std::string ContentDigest(const TFileName &AFileName) {
  const int File = OpenForReading(AFileName);
  if (File < 0)
    return {};
  std::string Result = DigestOf(File);
  close(File);
  return Result;
}

TEngineData EngineDataOf(const std::string &AFolder) {
  if (AFolder.empty())
    throw Exception("Invalid engine folder");
  return TFolderData::Walk(AFolder);
}

} // namespace rw
