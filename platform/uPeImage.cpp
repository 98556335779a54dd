// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uPeImage.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {

namespace {

uint16_t Get16(const unsigned char *AData) {
  return static_cast<uint16_t>(AData[0] | (AData[1] << 8));
}

uint32_t Get32(const unsigned char *AData) {
  return uint32_t(AData[0]) | (uint32_t(AData[1]) << 8) | (uint32_t(AData[2]) << 16) |
         (uint32_t(AData[3]) << 24);
}

bool ReadExactly(int AFd, void *ABuffer, size_t ASize, off_t AOffset) {
  ssize_t Count;
  do
    Count = pread(AFd, ABuffer, ASize, AOffset);
  while (Count < 0 && errno == EINTR);
  return Count == ssize_t(ASize);
}

constexpr size_t DosHeaderSize = 64;

std::optional<TPeImage> ReadFrom(int AFd) {
  // The start first: most files that are no program tell by it, and a scan
  // opens thousands of them. A pipe or a folder cannot be read at an
  // offset at all.
  unsigned char Dos[DosHeaderSize];
  if (!ReadExactly(AFd, Dos, sizeof(Dos), 0) || Dos[0] != 'M' || Dos[1] != 'Z')
    return std::nullopt;
  struct stat Stat;
  if (fstat(AFd, &Stat) != 0 || !S_ISREG(Stat.st_mode))
    return std::nullopt;
  // e_lfanew: where the "PE\0\0" signature and the file header begin.
  const uint32_t At = Get32(Dos + 0x3C);
  // Signature (4), file header (20) and the optional header up to its
  // Subsystem field (70).
  unsigned char Pe[4 + 20 + 70];
  if (At < sizeof(Dos) || uint64_t(At) + sizeof(Pe) > uint64_t(Stat.st_size) ||
      !ReadExactly(AFd, Pe, sizeof(Pe), off_t(At)))
    return std::nullopt;
  if (Pe[0] != 'P' || Pe[1] != 'E' || Pe[2] != 0 || Pe[3] != 0)
    return std::nullopt;
  TPeImage Result;
  Result.Machine = Get16(Pe + 4);
  Result.Characteristics = Get16(Pe + 4 + 18);
  const uint16_t OptionalSize = Get16(Pe + 4 + 16);
  // Subsystem sits at offset 68 of the optional header, in PE32 and PE32+
  // alike; a header too short to hold it leaves it 0 (no program).
  if (OptionalSize >= 70)
    Result.Subsystem = Get16(Pe + 24 + 68);
  return Result;
}

} // namespace

std::optional<TPeImage> ReadPeImage(int ADirFd, const char *AName) {
  // O_NONBLOCK: a FIFO in an engine folder must not stall the scan.
  const int Fd = openat(ADirFd, AName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0)
    return std::nullopt;
  std::optional<TPeImage> Result = ReadFrom(Fd);
  close(Fd);
  return Result;
}

bool MayBeWindowsProgram(std::string_view AContent) {
  return AContent.size() >= DosHeaderSize && AContent[0] == 'M' && AContent[1] == 'Z';
}

std::optional<TPeImage> ReadPeImageFrom(int AFd) {
  return ReadFrom(AFd);
}

std::optional<TPeImage> ReadPeImage(const std::string &APath) {
  return ReadPeImage(AT_FDCWD, APath.c_str());
}

std::string WindowsKind(const TPeImage &AImage) {
  if (!AImage.IsProgram())
    return {};
  switch (AImage.Machine) {
  case PeMachineAmd64:
    return "Windows x64";
  case PeMachineI386:
    return "Windows x86";
  case PeMachineArm64:
    return "Windows ARM64";
  case PeMachineArm:
    return "Windows ARM";
  default:
    break;
  }
  char Text[40];
  std::snprintf(Text, sizeof(Text), "Windows (machine 0x%04X)", unsigned(AImage.Machine));
  return Text;
}

} // namespace rw
