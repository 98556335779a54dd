// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uPeVersionInfo.h"

#include "platform/uAscii.h"
#include "platform/uCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {

namespace {

// Finds the version resource inside a PE executable and answers queries about its file version,
// strings and translations. A byte source, over memory or a file, feeds the image reader, which
// must parse the headers before it can turn resource addresses into file offsets and walk the
// three directory levels: type, name, language. The resource bytes found are copied into the
// public class, so neither the file nor the caller's buffer is needed after loading. Queries keep
// no parsed tree: each one walks those bytes again through a short-lived tree view. A failed load
// leaves the object empty, and queries then find nothing.
constexpr uint16_t DosSignature = 0x5A4D;    // "MZ"
constexpr uint32_t PeSignature = 0x00004550; // "PE\0\0"
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint32_t ResourceDirectoryIndex = 2;
constexpr uint32_t RtVersion = 16;
constexpr uint32_t VsVersionInfoId = 1;
constexpr uint32_t HighBit = 0x80000000u;
constexpr uint32_t FixedFileInfoSignature = 0xFEEF04BD;
// Thirteen 32-bit fields; a shorter root value is not read as fixed file info.
constexpr size_t FixedFileInfoSize = 52;
// wLength of the outermost block is 16 bits wide, so nothing beyond this belongs to it.
constexpr size_t MaxVersionInfoSize = 0xFFFF;

// Bytes are combined one by one, so the little-endian fields read the same on any host and at odd
// addresses.
uint16_t Get16(const uint8_t *AData) {
  return static_cast<uint16_t>(AData[0] | (AData[1] << 8));
}

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would not fit
// after a shift by 24.
uint32_t Get32(const uint8_t *AData) {
  return static_cast<uint32_t>(AData[0]) | (static_cast<uint32_t>(AData[1]) << 8) |
         (static_cast<uint32_t>(AData[2]) << 16) | (static_cast<uint32_t>(AData[3]) << 24);
}

// Random access to the bytes of a PE file, wherever they live.
class TByteSource {
public:
  virtual ~TByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly ASize bytes; false when any of them lies outside the source.
  virtual bool Read(uint64_t AOffset, void *ABuffer, size_t ASize) const = 0;

  // Subtracts instead of adding, because AOffset + ASize could wrap around and pass. With Size()
  // 100 and offset 90, at most 10 bytes are in range; offset 100 with 0 bytes is too.
  bool InRange(uint64_t AOffset, uint64_t ASize) const {
    return AOffset <= Size() && ASize <= Size() - AOffset;
  }
};

// Only borrows the caller's bytes, which must stay in place while the source is used.
class TMemorySource : public TByteSource {
public:
  TMemorySource(const uint8_t *AData, size_t ASize) : FData(AData), FSize(ASize) {}
  uint64_t Size() const override { return FSize; }
  bool Read(uint64_t AOffset, void *ABuffer, size_t ASize) const override {
    if (!InRange(AOffset, ASize))
      return false;
    // An empty read inside the range succeeds without touching either pointer, as memcpy must not
    // be given a null one even for 0 bytes.
    if (ASize > 0)
      std::memcpy(ABuffer, FData + AOffset, ASize);
    return true;
  }

private:
  const uint8_t *FData;
  size_t FSize;
};

class TFileSource : public TByteSource {
public:
  // Leaves the source closed with size 0 when the open fails or the name is not a regular file, so
  // callers check IsOpen instead of catching anything. The size is taken once here and bounds all
  // later reads.
  explicit TFileSource(const std::string &AFileName) {
    // O_NONBLOCK keeps a FIFO in an engine folder from stalling the scan; regular files ignore it.
    FHandle = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat Info;
    if (FHandle >= 0 && ::fstat(FHandle, &Info) == 0 && S_ISREG(Info.st_mode))
      FSize = static_cast<uint64_t>(Info.st_size);
    else
      Close();
  }
  ~TFileSource() override { Close(); }
  // The object owns its descriptor; a copy would close it a second time.
  TFileSource(const TFileSource &) = delete;
  TFileSource &operator=(const TFileSource &) = delete;

  bool IsOpen() const { return FHandle >= 0; }
  uint64_t Size() const override { return FSize; }
  bool Read(uint64_t AOffset, void *ABuffer, size_t ASize) const override {
    if (!IsOpen() || !InRange(AOffset, ASize))
      return false;
    auto *Buffer = static_cast<uint8_t *>(ABuffer);
    size_t Done = 0;
    // pread may deliver fewer bytes than asked for, so the loop goes on from where it stopped
    // until all have arrived.
    while (Done < ASize) {
      ssize_t Count =
          ::pread(FHandle, Buffer + Done, ASize - Done, static_cast<off_t>(AOffset + Done));
      if (Count < 0 && errno == EINTR)
        continue;
      if (Count <= 0)
        return false; // the file shrank under us, or an I/O error
      Done += static_cast<size_t>(Count);
    }
    return true;
  }

private:
  void Close() {
    if (FHandle >= 0)
      ::close(FHandle);
    // Resetting the handle makes a second call harmless: the constructor may already have closed
    // it when the destructor runs.
    FHandle = -1;
    FSize = 0;
  }

  int FHandle = -1;
  uint64_t FSize = 0;
};

struct TSection {
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
};

// An entry of any of the three directory levels. The high bit of Offset tells a further directory
// from a data entry; the other 31 bits count from the start of the resource directory. 0x80000018
// is a directory at 0x18, 0x00000048 a data entry at 0x48.
struct TDirectoryEntry {
  uint32_t Name;
  uint32_t Offset;
  bool IsDirectory() const { return (Offset & HighBit) != 0; }
  uint32_t Target() const { return Offset & ~HighBit; }
};

// The part of a PE image needed to reach its resources: the section table and the resource
// directory's address.
class TPeImage {
public:
  // Keeps a reference, so the source must outlive the image.
  explicit TPeImage(const TByteSource &ASource) : FSource(ASource) {}

  // Must succeed before ReadVersionResource: it fills in the resource address and the section
  // table that every later lookup goes through. False also for a valid image without resources.
  bool ReadHeaders() {
    uint8_t Dos[64];
    if (!FSource.Read(0, Dos, sizeof Dos) || Get16(Dos) != DosSignature)
      return false;
    const uint64_t PeOffset = Get32(Dos + 0x3C);
    uint8_t Coff[24];
    if (!FSource.Read(PeOffset, Coff, sizeof Coff) || Get32(Coff) != PeSignature)
      return false;
    // Coff starts with the 4-byte signature, so the file header's fields at 2 and 16 are found at
    // 6 and 20.
    const uint16_t NumberOfSections = Get16(Coff + 6);
    const uint16_t SizeOfOptionalHeader = Get16(Coff + 20);
    const uint64_t OptionalOffset = PeOffset + sizeof Coff;

    uint8_t Optional[2];
    if (SizeOfOptionalHeader < sizeof Optional ||
        !FSource.Read(OptionalOffset, Optional, sizeof Optional))
      return false;
    // Where the number of data directories stands in the optional header. PE32+ has it 16 bytes
    // later, since its four stack and heap sizes take 8 bytes each instead of 4.
    size_t CountOffset = 0;
    switch (Get16(Optional)) {
    case Pe32Magic:
      CountOffset = 92;
      break;
    case Pe32PlusMagic:
      CountOffset = 108;
      break;
    default:
      return false;
    }
    const size_t DirectoriesOffset = CountOffset + 4;
    const size_t EntryOffset = DirectoriesOffset + ResourceDirectoryIndex * 8;
    // For PE32 the entry is at 92 + 4 + 2 * 8 = 112, so the header needs at least 120 bytes; for
    // PE32+ it is at 128 and needs 136.
    if (SizeOfOptionalHeader < EntryOffset + 8)
      return false;
    uint8_t Count[4];
    uint8_t Entry[8];
    if (!FSource.Read(OptionalOffset + CountOffset, Count, sizeof Count) ||
        !FSource.Read(OptionalOffset + EntryOffset, Entry, sizeof Entry))
      return false;
    // The header may have room for the entry and still declare fewer directories; index 2 exists
    // only from a count of 3 on.
    if (Get32(Count) <= ResourceDirectoryIndex)
      return false;
    FResourceRva = Get32(Entry);
    if (FResourceRva == 0 || Get32(Entry + 4) == 0)
      return false;

    // The section table follows the optional header at its declared size, 40 bytes a section. The
    // range is checked before the vector is allocated, so a false section count costs no memory.
    const size_t TableSize = size_t{NumberOfSections} * 40;
    if (!FSource.InRange(OptionalOffset + SizeOfOptionalHeader, TableSize))
      return false;
    std::vector<uint8_t> Table(TableSize);
    if (!FSource.Read(OptionalOffset + SizeOfOptionalHeader, Table.data(), Table.size()))
      return false;
    FSections.reserve(NumberOfSections);
    for (size_t I = 0; I < NumberOfSections; ++I) {
      const uint8_t *Header = Table.data() + I * 40;
      // Address, raw size and raw position. The size in the file is used and not the size in
      // memory, as only bytes present in the file can be read.
      FSections.push_back({Get32(Header + 12), Get32(Header + 16), Get32(Header + 20)});
    }
    return true;
  }

  // Finds the version resource and returns its bytes, clipped to what the file holds.
  std::optional<std::vector<uint8_t>> ReadVersionResource() const {
    // One vector serves all three levels. ReadDirectory refills it, which invalidates the
    // iterators into it, so each target is copied out before the next call.
    std::vector<TDirectoryEntry> Entries;
    if (!ReadDirectory(0, Entries))
      return std::nullopt;
    // Entries named by a string have the high bit set in Name, so they cannot match a numeric id.
    auto Type = std::find_if(Entries.begin(), Entries.end(), [](const TDirectoryEntry &AEntry) {
      return AEntry.Name == RtVersion;
    });
    if (Type == Entries.end() || !Type->IsDirectory())
      return std::nullopt;
    const uint32_t NamesDirectory = Type->Target();
    if (!ReadDirectory(NamesDirectory, Entries))
      return std::nullopt;

    // Resource compilers give the version resource the id 1; take any other only when it is
    // missing, and the first language, since the language choice is ours to make.
    auto Name = std::find_if(Entries.begin(), Entries.end(), [](const TDirectoryEntry &AEntry) {
      return AEntry.Name == VsVersionInfoId;
    });
    if (Name == Entries.end())
      Name = Entries.begin();
    // Also catches an empty directory, where the fallback to the first entry gives end() again.
    if (Name == Entries.end() || !Name->IsDirectory())
      return std::nullopt;
    const uint32_t LanguagesDirectory = Name->Target();
    if (!ReadDirectory(LanguagesDirectory, Entries))
      return std::nullopt;
    if (Entries.empty() || Entries.front().IsDirectory())
      return std::nullopt;

    uint8_t Data[16];
    // The data entry: address, size, code page and a reserved field, 4 bytes each.
    if (!ReadResource(Entries.front().Target(), Data, sizeof Data))
      return std::nullopt;
    const uint32_t DataRva = Get32(Data);
    const uint32_t DataSize = Get32(Data + 4);
    uint64_t Offset = 0;
    uint64_t Available = 0;
    // Unlike the directory offsets, this address is relative to the image and not to the resource
    // directory, so it is mapped directly.
    if (!Map(DataRva, Offset, Available))
      return std::nullopt;
    const uint64_t InFile = Offset < FSource.Size() ? FSource.Size() - Offset : 0;
    // The smallest of the declared size, the rest of the section, the rest of the file and 65535.
    // A declared 4 GB therefore never allocates more than 64 KB.
    const size_t Size = static_cast<size_t>(
        std::min<uint64_t>({DataSize, Available, InFile, uint64_t{MaxVersionInfoSize}}));
    if (Size == 0)
      return std::nullopt;
    std::vector<uint8_t> Result(Size);
    if (!FSource.Read(Offset, Result.data(), Result.size()))
      return std::nullopt;
    return Result;
  }

private:
  // File offset of an address and how many bytes of its section follow it in the file.
  bool Map(uint64_t ARva, uint64_t &AOffset, uint64_t &AAvailable) const {
    // The first section whose file data covers the address wins. With address 0x3000, raw size
    // 0x400 and raw position 0x1200, ARva 0x3090 gives offset 0x1290 and 0x370 bytes available. A
    // section without file data matches nothing.
    for (const TSection &Section : FSections) {
      if (ARva < Section.VirtualAddress)
        continue;
      const uint64_t Delta = ARva - Section.VirtualAddress;
      if (Delta >= Section.SizeOfRawData)
        continue;
      AOffset = uint64_t{Section.PointerToRawData} + Delta;
      AAvailable = Section.SizeOfRawData - Delta;
      return true;
    }
    return false;
  }

  // File offset of ASize bytes at an offset from the start of the resource directory, when they
  // all lie in one section and in the file.
  std::optional<uint64_t> ResourceOffset(uint64_t AOffset, size_t ASize) const {
    uint64_t Offset = 0;
    uint64_t Available = 0;
    // The sum is made in 64 bits, so a large offset cannot wrap round to a low address.
    if (!Map(FResourceRva + AOffset, Offset, Available) || ASize > Available ||
        !FSource.InRange(Offset, ASize))
      return std::nullopt;
    return Offset;
  }

  bool ReadResource(uint64_t AOffset, void *ABuffer, size_t ASize) const {
    auto Offset = ResourceOffset(AOffset, ASize);
    return Offset && FSource.Read(*Offset, ABuffer, ASize);
  }

  bool ReadDirectory(uint64_t AOffset, std::vector<TDirectoryEntry> &AEntries) const {
    AEntries.clear();
    uint8_t Header[16];
    if (!ReadResource(AOffset, Header, sizeof Header))
      return false;
    // String-named entries come first, then numbered ones; both kinds are 8 bytes and are read as
    // one list.
    const size_t Count = size_t{Get16(Header + 12)} + Get16(Header + 14);
    // Checked before allocating: the counts are the file's word, the size of the file is not.
    auto Offset = ResourceOffset(AOffset + sizeof Header, Count * 8);
    if (!Offset)
      return false;
    std::vector<uint8_t> Raw(Count * 8);
    if (!FSource.Read(*Offset, Raw.data(), Raw.size()))
      return false;
    AEntries.reserve(Count);
    for (size_t I = 0; I < Count; ++I)
      AEntries.push_back({Get32(Raw.data() + I * 8), Get32(Raw.data() + I * 8 + 4)});
    return true;
  }

  const TByteSource &FSource;
  uint32_t FResourceRva = 0;
  std::vector<TSection> FSections;
};

std::optional<std::vector<uint8_t>> ReadVersionResource(const TByteSource &ASource) {
  TPeImage Image(ASource);
  if (!Image.ReadHeaders())
    return std::nullopt;
  return Image.ReadVersionResource();
}

// Offsets inside the resource are aligned relative to its start, as the Windows loader places
// the resource on a 32-bit boundary.
size_t Align4(size_t AOffset) {
  // Rounds up to a multiple of 4: 37 gives 40, and 40 stays 40.
  return (AOffset + 3) & ~size_t{3};
}

// One node of the VS_VERSIONINFO tree: header, key, value, children. Every offset is clipped to
// the parent's end, since toolchains get wValueLength wrong often enough (bytes for words, or
// plain garbage) that it can only be a hint.
struct TBlock {
  size_t Start = 0;
  size_t End = 0;
  size_t KeyEnd = 0;
  size_t ValueStart = 0;
  size_t ValueEnd = 0;
  size_t ChildrenStart = 0;
};

// A view that parses blocks on demand and owns nothing; the vector must outlive it and stay
// unchanged.
class TVersionTree {
public:
  explicit TVersionTree(const std::vector<uint8_t> &AData) : FData(AData) {}

  std::optional<TBlock> Root() const { return Block(0, FData.size()); }

  std::optional<TBlock> Child(const TBlock &AParent, const std::string &AKey) const {
    size_t Position = AParent.ChildrenStart;
    // Each child is at least 6 bytes long, so the loop ends by the parent's end.
    while (auto Node = Block(Position, AParent.End)) {
      if (SameTextAscii(Key(*Node), AKey))
        return Node;
      // Siblings start on a 4-byte boundary. The padding can carry Position past the parent's end,
      // which Block answers with nullopt, ending the search.
      Position = Align4(Node->End);
    }
    return std::nullopt;
  }

  // Follows the keys down from the root, one level each; the first one not found leaves Node
  // empty, and that is the result. On an empty resource there is no root.
  std::optional<TBlock> Path(std::initializer_list<std::string> AKeys) const {
    auto Node = Root();
    for (const std::string &Key : AKeys) {
      if (!Node)
        break;
      Node = Child(*Node, Key);
    }
    return Node;
  }

  std::string Key(const TBlock &ABlock) const {
    // The key starts after the 6-byte header. Block never sets KeyEnd below that, so the
    // subtraction cannot wrap.
    return DecodeUtf16(FData.data() + ABlock.Start + 6, (ABlock.KeyEnd - ABlock.Start - 6) / 2);
  }

  // A string value ends at its terminating zero; the block's end is the only limit trusted.
  std::string Text(const TBlock &ABlock) const {
    size_t Units = 0;
    while (ABlock.ValueStart + 2 * (Units + 1) <= ABlock.End &&
           Get16(FData.data() + ABlock.ValueStart + 2 * Units) != 0)
      ++Units;
    return DecodeUtf16(FData.data() + ABlock.ValueStart, Units);
  }

  const uint8_t *Value(const TBlock &ABlock) const { return FData.data() + ABlock.ValueStart; }

private:
  // Parses the block at AStart, which must end by ALimit. For a root keyed "VS_VERSION_INFO" at 0,
  // the 15 characters end at 36, the zero at 38, and the value starts at 40; with 52 value bytes
  // the children start at 92.
  std::optional<TBlock> Block(size_t AStart, size_t ALimit) const {
    if (AStart > ALimit || ALimit - AStart < 6)
      return std::nullopt;
    const uint8_t *Header = FData.data() + AStart;
    const size_t Length = Get16(Header);
    const size_t ValueLength = Get16(Header + 2);
    const bool IsText = Get16(Header + 4) == 1;
    // A length below the header's own size would keep Child from moving forward.
    if (Length < 6)
      return std::nullopt;
    TBlock Result;
    Result.Start = AStart;
    Result.End = AStart + std::min(Length, ALimit - AStart);
    size_t Position = AStart + 6;
    while (Position + 2 <= Result.End && Get16(FData.data() + Position) != 0)
      Position += 2;
    Result.KeyEnd = Position;
    // A key without a terminating zero runs to the block's end; clipping then leaves an empty
    // value there.
    Result.ValueStart = std::min(Align4(Position + 2), Result.End);
    // Text blocks give their value length in 16-bit characters, binary ones in bytes.
    const size_t ValueBytes = IsText ? 2 * ValueLength : ValueLength;
    Result.ValueEnd = Result.ValueStart + std::min(ValueBytes, Result.End - Result.ValueStart);
    Result.ChildrenStart = std::min(Align4(Result.ValueEnd), Result.End);
    return Result;
  }

  const std::vector<uint8_t> &FData;
};

} // namespace

bool TPeVersionInfo::LoadFromFile(const std::string &AFileName) {
  Clear();
  TFileSource Source(AFileName);
  if (!Source.IsOpen())
    return false;
  auto Resource = ReadVersionResource(Source);
  return Resource && Assign(std::move(*Resource));
}

bool TPeVersionInfo::LoadFromMemory(const uint8_t *AData, size_t ASize) {
  Clear();
  if (AData == nullptr)
    return false;
  // The temporary source lives until the end of this statement, and the result is a copy, so AData
  // may be released after the call.
  auto Resource = ReadVersionResource(TMemorySource(AData, ASize));
  return Resource && Assign(std::move(*Resource));
}

void TPeVersionInfo::Clear() {
  FHasVersionInfo = false;
  FHasFixedFileInfo = false;
  FFileVersion = {};
  FData.clear();
}

bool TPeVersionInfo::Assign(std::vector<uint8_t> AResource) {
  // Stored before the tree is made, since the tree refers to FData itself.
  FData = std::move(AResource);
  TVersionTree Tree(FData);
  auto Root = Tree.Root();
  if (!Root) {
    FData.clear();
    return false;
  }
  FHasVersionInfo = true;
  // The size is tested first, so the signature and the version fields after it lie inside the
  // value.
  if (Root->ValueEnd - Root->ValueStart >= FixedFileInfoSize &&
      Get32(Tree.Value(*Root)) == FixedFileInfoSignature) {
    FHasFixedFileInfo = true;
    // Each half packs two numbers, the more significant one on top: 0x00020005 and 0x0001000A give
    // version 2.5.1.10.
    const uint32_t High = Get32(Tree.Value(*Root) + 8);
    const uint32_t Low = Get32(Tree.Value(*Root) + 12);
    FFileVersion = {static_cast<uint16_t>(High >> 16), static_cast<uint16_t>(High),
                    static_cast<uint16_t>(Low >> 16), static_cast<uint16_t>(Low)};
  }
  return true;
}

std::optional<std::string> TPeVersionInfo::QueryString(const std::string &ABlockName,
                                                       const std::string &AKey) const {
  TVersionTree Tree(FData);
  auto Node = Tree.Path({"StringFileInfo", ABlockName, AKey});
  if (!Node)
    return std::nullopt;
  return Tree.Text(*Node);
}

std::vector<std::pair<uint16_t, uint16_t>> TPeVersionInfo::Translations() const {
  std::vector<std::pair<uint16_t, uint16_t>> Result;
  TVersionTree Tree(FData);
  auto Node = Tree.Path({"VarFileInfo", "Translation"});
  if (!Node)
    return Result;
  const uint8_t *Value = Tree.Value(*Node);
  // Each pair takes 4 bytes; an incomplete one at the end is dropped, so 10 bytes give 2 pairs.
  const size_t Count = (Node->ValueEnd - Node->ValueStart) / 4;
  Result.reserve(Count);
  // The language comes first in memory: bytes 07 04 B0 04 give (0x0407, 0x04B0).
  for (size_t I = 0; I < Count; ++I)
    Result.emplace_back(Get16(Value + 4 * I), Get16(Value + 4 * I + 2));
  return Result;
}

std::string TPeVersionInfo::QueryValue(const std::string &AKey) const {
  std::string Result = QueryString("040904E4", AKey).value_or("");
  const auto List = Translations();
  if (List.size() == 1) {
    // Replaces the first result whenever the key exists in this block, even with an empty text; a
    // missing key keeps the first result.
    if (auto Value = QueryString(BlockName(List.front().first, List.front().second), AKey))
      Result = *Value;
  }
  return Result;
}

std::string TPeVersionInfo::BlockName(uint16_t ALanguage, uint16_t ACodePage) {
  // Two 16-bit numbers of four hex digits each, plus the terminating zero.
  char Name[9];
  std::snprintf(Name, sizeof Name, "%04X%04X", unsigned{ALanguage}, unsigned{ACodePage});
  return Name;
}

} // namespace rw
