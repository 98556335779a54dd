// SPDX-License-Identifier: GPL-3.0-or-later
// What the headers of a Windows program tell before it runs: the processor
// it was built for and whether it is a program at all (console or window
// subsystem, not a library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rw {

inline constexpr uint16_t PeMachineI386 = 0x014C;
inline constexpr uint16_t PeMachineAmd64 = 0x8664;
inline constexpr uint16_t PeMachineArm = 0x01C4; // ARM Thumb-2
inline constexpr uint16_t PeMachineArm64 = 0xAA64;
inline constexpr uint16_t PeSubsystemGui = 2;
inline constexpr uint16_t PeSubsystemConsole = 3;
inline constexpr uint16_t PeFileDll = 0x2000;

// The "MZ" and "PE" headers of an executable.
struct TPeImage {
  uint16_t Machine = 0;
  uint16_t Subsystem = 0;
  uint16_t Characteristics = 0;

  // A console or window program, not a library.
  bool IsProgram() const {
    return (Subsystem == PeSubsystemConsole || Subsystem == PeSubsystemGui) &&
           (Characteristics & PeFileDll) == 0;
  }
  // A program built for x86-64 or for 32-bit x86.
  bool IsX64() const { return Machine == PeMachineAmd64; }
  bool IsX86() const { return Machine == PeMachineI386; }
};

// The headers of the file at APath, or of AName in the folder ADirFd;
// nullopt when it cannot be read or has no "MZ" and "PE" signatures. Only
// the headers are read, with every offset checked against the file.
std::optional<TPeImage> ReadPeImage(int ADirFd, const char *AName);
std::optional<TPeImage> ReadPeImage(const std::string &APath);
// The same from a file open for reading at AFd, which stays open; only
// positioned reads are made, so its offset is left as it was.
std::optional<TPeImage> ReadPeImageFrom(int AFd);
// False when AContent, a file's whole content, cannot hold a Windows
// program's headers: it is too short for the DOS header or does not start
// with "MZ". True leaves it to ReadPeImage to tell.
bool MayBeWindowsProgram(std::string_view AContent);

// The kind of Windows program an image is: "Windows x64", "Windows x86",
// "Windows ARM64", "Windows ARM" or "Windows (machine 0x....)"; "" for an
// image that is no program (a library, a driver).
std::string WindowsKind(const TPeImage &AImage);

} // namespace rw
