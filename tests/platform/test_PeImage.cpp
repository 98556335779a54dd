// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uFileSystem.h"
#include "platform/uPeImage.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace rw {
namespace {

using rw::test::ElfMagic;
using rw::test::TTempDir;

// Checks how a program file is recognised: reading its PE headers, naming its kind and deciding
// whether it is listed as an engine. Executables from the fixtures folder are loaded as strings,
// single header fields are overwritten, and the result is written to a temporary folder for the
// functions under test to read. Fields are addressed from the PE signature, whose offset stands at
// 0x3C, so the patches do not depend on where it sits.
std::string Fixture(const std::string &AName) {
  std::string Bytes;
  EXPECT_TRUE(TTempDir::ReadFile(std::string(RW_FIXTURES_DIR) + "/pe/" + AName, Bytes)) << AName;
  return Bytes;
}

// Puts four bytes together with the lowest first, as PE files store numbers. A position past the
// end throws through at().
uint32_t Get32(const std::string &ABytes, size_t AAt) {
  uint32_t Result = 0;
  for (size_t I = 0; I < 4; ++I)
    Result |= uint32_t(uint8_t(ABytes.at(AAt + I))) << (8 * I);
  return Result;
}

// Overwrites just ASize bytes, lowest first, and never grows the string. The 16-bit fields need a
// size of 2 so that their neighbours stay as they are.
void Put(std::string &ABytes, size_t AAt, uint32_t AValue, size_t ASize) {
  for (size_t I = 0; I < ASize; ++I)
    ABytes.at(AAt + I) = char((AValue >> (8 * I)) & 0xFF);
}

// Where the "PE\0\0" signature sits, and the fields behind it.
size_t PeAt(const std::string &ABytes) {
  return Get32(ABytes, 0x3C);
}
constexpr size_t MachineAt = 4;
// The first 4 in these offsets is the length of the signature; the rest counts into the 20-byte
// file header behind it.
constexpr size_t OptionalSizeAt = 4 + 16;
constexpr size_t CharacteristicsAt = 4 + 18;
// Behind signature and file header, the subsystem lies 68 bytes into the optional header, in
// 32-bit and 64-bit images alike. An optional header size of 68 therefore ends just before it.
constexpr size_t SubsystemAt = 4 + 20 + 68;

std::string X64() {
  return Fixture("en-us-x64.exe");
}

// Starts from a fresh copy of the fixture each time, so changes do not add up from case to case.
std::string WithField(size_t AField, uint16_t AValue) {
  std::string Bytes = X64();
  Put(Bytes, PeAt(Bytes) + AField, AValue, 2);
  return Bytes;
}

struct TImageCase {
  const char *What;
  std::string Bytes;
  // The headers read, or none.
  std::optional<uint16_t> Machine;
  // It is 0 where no headers are read or the optional header ends before this field.
  uint16_t Subsystem;
  bool IsProgram;
  const char *Kind;
  // With an execute bit and no extension it is listed as an engine.
  bool Engine;
};

std::vector<TImageCase> ImageCases() {
  std::string Truncated = X64();
  // Signature and file header take 24 bytes, so 26 bytes of the optional header remain and the
  // file breaks off inside it.
  Truncated.resize(PeAt(Truncated) + 50);
  std::string PastTheEnd = X64();
  Put(PastTheEnd, 0x3C, uint32_t(PastTheEnd.size()) + 100, 4);
  std::string NoPe = X64();
  // Wipes the letters "PE" and leaves the leading MZ header and the offset intact.
  Put(NoPe, PeAt(NoPe), 0, 2);
  std::string Dll = X64();
  // The library flag is added to the flags already there. Get32 also picks up two bytes of the
  // optional header, but only the low two bytes are written back.
  Put(Dll, PeAt(Dll) + CharacteristicsAt, Get32(Dll, PeAt(Dll) + CharacteristicsAt) | PeFileDll, 2);
  return {
      {"x64 console", X64(), PeMachineAmd64, PeSubsystemConsole, true, "Windows x64", true},
      {"x86 console", Fixture("en-us-x86.exe"), PeMachineI386, PeSubsystemConsole, true,
       "Windows x86", true},
      {"no resources", Fixture("no-resources-x64.exe"), PeMachineAmd64, PeSubsystemConsole, true,
       "Windows x64", true},
      {"window program", WithField(SubsystemAt, PeSubsystemGui), PeMachineAmd64, PeSubsystemGui,
       true, "Windows x64", true},
      {"ARM64", WithField(MachineAt, PeMachineArm64), PeMachineArm64, PeSubsystemConsole, true,
       "Windows ARM64", true},
      {"ARM", WithField(MachineAt, PeMachineArm), PeMachineArm, PeSubsystemConsole, true,
       "Windows ARM", true},
      {"unknown machine", WithField(MachineAt, 0x5064), 0x5064, PeSubsystemConsole, true,
       "Windows (machine 0x5064)", true},
      {"library", Dll, PeMachineAmd64, PeSubsystemConsole, false, "", false},
      {"optional header too short for a subsystem", WithField(OptionalSizeAt, 68), PeMachineAmd64,
       0, false, "", false},
      {"truncated headers", Truncated, std::nullopt, 0, false, "", false},
      {"e_lfanew past the end", PastTheEnd, std::nullopt, 0, false, "", false},
      {"MZ without PE", NoPe, std::nullopt, 0, false, "", false},
      {"ELF", ElfMagic, std::nullopt, 0, false, "", true},
      {"script", "#!/bin/sh\necho\n", std::nullopt, 0, false, "", true},
  };
}

TEST(PeImage, HeadersTellTheKindOfProgram) {
  TTempDir Dir;
  for (const TImageCase &Case : ImageCases()) {
    SCOPED_TRACE(Case.What);
    const std::string Path = Dir.Write("engine", Case.Bytes, 0755);
    const std::optional<TPeImage> Image = ReadPeImage(Path);
    // Both sides must agree here, because the expected machine is dereferenced below whenever an
    // image was read.
    ASSERT_EQ(Image.has_value(), Case.Machine.has_value());
    if (Image) {
      EXPECT_EQ(Image->Machine, *Case.Machine);
      EXPECT_EQ(Image->Subsystem, Case.Subsystem);
      EXPECT_EQ(Image->IsProgram(), Case.IsProgram);
      EXPECT_EQ(WindowsKind(*Image), Case.Kind);
    }
    // Asked for files without PE headers too: the ELF and script cases have no image and still
    // count as engines.
    EXPECT_EQ(IsEngineExecutable(Path), Case.Engine);
  }
}

TEST(PeImage, AWindowsProgramWithoutExtensionNeedsTheExecuteBit) {
  TTempDir Dir;
  const std::string Runnable = Dir.Write("runnable", X64(), 0755);
  const std::string Plain = Dir.Write("plain", X64(), 0644);
  // The upper-case extension shows that its case does not matter.
  const std::string Named = Dir.Write("named.EXE", X64(), 0644);
  EXPECT_TRUE(IsEngineExecutable(Runnable));
  EXPECT_FALSE(IsEngineExecutable(Plain));
  // The extension alone makes it one, as it always did.
  EXPECT_TRUE(IsEngineExecutable(Named));
  // Without the bit it is still a Windows program, only not listed as one.
  ASSERT_TRUE(ReadPeImage(Plain).has_value());
  EXPECT_EQ(WindowsKind(*ReadPeImage(Plain)), "Windows x64");
}

} // namespace
} // namespace rw
