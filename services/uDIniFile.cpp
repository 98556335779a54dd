// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uDIniFile.h"
#include "platform/uAscii.h"

#include "platform/uCodec.h"
#include "services/uFile.h"
#include "services/uLog.h"
#include "services/uText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

using TSections = std::vector<TIniSection>;

// Files are written as UTF-8 without a byte-order mark and with LF line
// ends, as Linux tools (Python's configparser, grep, diff) expect; older ones
// with the mark and CR LF are still read, and their first save writes them
// anew.
constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr std::string_view CrLf = "\r\n";
constexpr char LineBreak = '\n';

// Commas are dropped before the lenient parse.
int64_t ParseInt64(std::string_view AText) {
  std::string Text(AText);
  std::erase(Text, ',');
  size_t Position = 1;
  return ReadInt64(Text, Position);
}

// --- Escaped names and values ----------------------------------------------
//
// A name or value the format cannot hold as it is - a line break, a byte that
// is not UTF-8, a blank at either end, "=" or a leading "[" in a key name,
// "]" in a section name - is written as the marker "\:" and the text with
// the escapes \\ \r \n \t and \xHH for a byte ("=", "]", a final blank
// and every byte that is not UTF-8); a backslash before any other character
// stands for that character. A text that itself begins with the marker is
// escaped too, so that every text reads back exactly. Everything else is
// written raw, as it always was, and reading undoes escapes only behind the
// marker: a plain value of an older file keeps its meaning unless it began
// with "\:", which none of ours did (the escapes of RWMultilineString never
// put ":" after a backslash).

constexpr std::string_view Marker = "\\:";

enum class TTextKind { tkSection, tkKey, tkValue };

bool IsBlank(char AChar) {
  return AChar == ' ' || AChar == '\t';
}

bool NeedsEscape(std::string_view AText, TTextKind AKind) {
  if (AText.empty())
    return false;
  if (AText.starts_with(Marker) || AText.find_first_of("\r\n") != std::string_view::npos ||
      IsBlank(AText.front()) || IsBlank(AText.back()) || !IsValidUtf8(AText))
    return true;
  switch (AKind) {
  case TTextKind::tkSection:
    return AText.find(']') != std::string_view::npos;
  case TTextKind::tkKey:
    return AText.front() == '[' || AText.find('=') != std::string_view::npos;
  case TTextKind::tkValue:
    break;
  }
  return false;
}

void AppendEscapedByte(std::string &AText, unsigned char AByte) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  AText += "\\x";
  AText += Digits[AByte >> 4];
  AText += Digits[AByte & 15];
}

std::string Escaped(std::string_view AText) {
  std::string Result(Marker);
  for (size_t I = 0; I < AText.size();) {
    const size_t Length = Utf8SequenceLength(AText, I);
    if (Length > 1) {
      Result.append(AText.substr(I, Length));
      I += Length;
      continue;
    }
    const char Char = AText[I++];
    if (Length == 0 || Char == '=' || Char == ']' || (Char == ' ' && I == AText.size()))
      AppendEscapedByte(Result, static_cast<unsigned char>(Char));
    else if (Char == '\r')
      Result += "\\r";
    else if (Char == '\n')
      Result += "\\n";
    else if (Char == '\t')
      Result += "\\t";
    else if (Char == '\\')
      Result += "\\\\";
    else
      Result += Char;
  }
  return Result;
}

// Two hexadecimal digits at AIndex as a byte.
bool ReadHexByte(std::string_view AText, size_t AIndex, char &AByte) {
  if (AIndex + 2 > AText.size())
    return false;
  const char *First = AText.data() + AIndex;
  unsigned Value = 0;
  const auto [End, Error] = std::from_chars(First, First + 2, Value, 16);
  AByte = static_cast<char>(Value);
  return Error == std::errc() && End == First + 2;
}

std::string Unescaped(std::string_view AText) {
  std::string Result;
  for (size_t I = 0; I < AText.size();) {
    const char Char = AText[I++];
    if (Char != '\\' || I == AText.size()) {
      Result += Char;
      continue;
    }
    const char Escape = AText[I++];
    char Byte;
    if (Escape == 'r')
      Result += '\r';
    else if (Escape == 'n')
      Result += '\n';
    else if (Escape == 't')
      Result += '\t';
    else if (Escape == 'x' && ReadHexByte(AText, I, Byte)) {
      Result += Byte;
      I += 2;
    } else
      Result += Escape;
  }
  return Result;
}

std::string Encoded(std::string_view AText, TTextKind AKind) {
  return NeedsEscape(AText, AKind) ? Escaped(AText) : std::string(AText);
}

std::string Decoded(std::string_view AText) {
  return AText.starts_with(Marker) ? Unescaped(AText.substr(Marker.size())) : std::string(AText);
}

// --- Sections as data --------------------------------------------------------

// The first item of that name, or null: only the first of duplicates counts.
template <class TList> auto *FirstNamed(TList &AList, std::string_view AName) {
  for (auto &Item : AList)
    if (Item.Name == AName)
      return &Item;
  return static_cast<decltype(AList.data())>(nullptr);
}

TIniSection &SectionNamed(TSections &ASections, const std::string &AName) {
  if (TIniSection *Section = FirstNamed(ASections, AName))
    return *Section;
  ASections.push_back(TIniSection{AName, {}, 0});
  ASections.back().Keys.reserve(8);
  return ASections.back();
}

void SetValue(TSections &ASections, const std::string &ASection, const std::string &AKey,
              const std::string &AValue) {
  TIniSection &Section = SectionNamed(ASections, ASection);
  if (TStringPair *Key = FirstNamed(Section.Keys, AKey))
    Key->Value = AValue;
  else
    Section.Keys.push_back(TStringPair{AKey, AValue});
}

bool RemoveValue(TSections &ASections, const std::string &ASection, const std::string &AKey) {
  TIniSection *Section = FirstNamed(ASections, ASection);
  TStringPair *Key = Section ? FirstNamed(Section->Keys, AKey) : nullptr;
  if (Key == nullptr)
    return false;
  Section->Keys.erase(Section->Keys.begin() + (Key - Section->Keys.data()));
  return true;
}

// Whether AItem is the first of its name in AList, the one lookups find.
template <class TList, class TItem> bool IsFirst(const TList &AList, const TItem &AItem) {
  return FirstNamed(AList, AItem.Name) == &AItem;
}

// Replays on ATarget what turned ABefore into AAfter, key by key: values
// set or changed, keys removed, sections added, and sections removed once no
// key is left in them (another program's new keys keep theirs). True when
// there was anything to replay.
bool ReplayChanges(const TSections &ABefore, const TSections &AAfter, TSections &ATarget) {
  bool Changed = false;
  for (const TIniSection &Section : AAfter) {
    if (!IsFirst(AAfter, Section))
      continue;
    const TIniSection *Old = FirstNamed(ABefore, Section.Name);
    if (Old == nullptr) {
      SectionNamed(ATarget, Section.Name);
      Changed = true;
    }
    for (const TStringPair &Key : Section.Keys) {
      const TStringPair *OldKey = Old ? FirstNamed(Old->Keys, Key.Name) : nullptr;
      if (IsFirst(Section.Keys, Key) && (OldKey == nullptr || OldKey->Value != Key.Value)) {
        SetValue(ATarget, Section.Name, Key.Name, Key.Value);
        Changed = true;
      }
    }
  }
  for (const TIniSection &Section : ABefore) {
    if (!IsFirst(ABefore, Section))
      continue;
    const TIniSection *Now = FirstNamed(AAfter, Section.Name);
    for (const TStringPair &Key : Section.Keys)
      if (IsFirst(Section.Keys, Key) && (Now == nullptr || !FirstNamed(Now->Keys, Key.Name))) {
        RemoveValue(ATarget, Section.Name, Key.Name);
        Changed = true;
      }
    if (Now != nullptr)
      continue;
    Changed = true;
    if (const TIniSection *Left = FirstNamed(ATarget, Section.Name); Left && Left->Keys.empty())
      ATarget.erase(ATarget.begin() + (Left - ATarget.data()));
  }
  return Changed;
}

// The sections of a file's bytes (see LoadFromText for the character sets).
TSections ParseSections(std::string_view ABytes) {
  const std::string Text = ABytes.starts_with(Bom)
                               ? DecodeUtf8OrLatin1(ABytes.substr(Bom.size()), false)
                               : DecodeUtf8OrLatin1(ABytes, true);
  const std::string_view View = Text;
  TSections Sections;
  size_t Position = 0;
  while (Position < View.size()) {
    size_t End = View.find_first_of("\r\n", Position);
    if (End == std::string_view::npos)
      End = View.size();
    const std::string_view Line = View.substr(Position, End - Position);
    Position = End + (View.substr(End).starts_with(CrLf) ? 2 : 1);
    if (Line.empty())
      continue;
    if (Line.front() == '[') {
      std::string_view Name = Line.substr(1);
      if (Name.ends_with(']'))
        Name.remove_suffix(1);
      Sections.push_back(TIniSection{Decoded(Name), {}, 0});
    } else if (!Sections.empty()) { // lines before the first section are ignored
      const size_t Equals = Line.find('=');
      const std::string_view Value =
          Equals == std::string_view::npos ? std::string_view() : Line.substr(Equals + 1);
      Sections.back().Keys.push_back(TStringPair{Decoded(Line.substr(0, Equals)), Decoded(Value)});
    }
  }
  return Sections;
}

} // namespace

// --- TRWFile ------------------------------------------------------------------

void TRWFile::SetFileName(const std::string &AValue) {
  if (AValue == FFileName)
    return;
  FFileName = AValue;
  RWAll(false);
}

bool TRWFile::Open(const std::string &AFileName) {
  SetFileName(AFileName);
  return true;
}

// --- TDIniFile: lookups -------------------------------------------------------

TDIniFile::TDIniFile() {
  FSections.reserve(8);
}

TDIniFile::TDIniFile(const std::string &AFileName) : TRWFile(AFileName) {
  FSections.reserve(8);
}

TDIniFile::~TDIniFile() {
  if (FFileSaved)
    return;
  try {
    Save();
  } catch (...) {
    // Saving reports its own I/O errors; nothing may leave a destructor.
  }
}

void TDIniFile::EnsureLoaded() {
  if (!FInMemory)
    LoadFromFile(std::string());
}

TIniSection *TDIniFile::FindSection(const std::string &ASection) {
  return FirstNamed(FSections, ASection);
}

const std::string *TDIniFile::Find(const std::string &ASection, const std::string &AKey) {
  EnsureLoaded();
  const TIniSection *Section = FindSection(ASection);
  const TStringPair *Key = Section ? FirstNamed(Section->Keys, AKey) : nullptr;
  return Key ? &Key->Value : nullptr;
}

bool TDIniFile::SectionExists(const std::string &ASection) {
  EnsureLoaded();
  return FindSection(ASection) != nullptr;
}

bool TDIniFile::ValueExists(const std::string &ASection, const std::string &AKey) {
  return Find(ASection, AKey) != nullptr;
}

int TDIniFile::GetSectionIndex(const std::string &ASection) {
  EnsureLoaded();
  const TIniSection *Section = FindSection(ASection);
  return Section ? static_cast<int>(Section - FSections.data()) : -1;
}

int TDIniFile::SectionCount() {
  EnsureLoaded();
  return static_cast<int>(FSections.size());
}

const std::vector<TIniSection> &TDIniFile::Sections() {
  EnsureLoaded();
  return FSections;
}

void TDIniFile::AddSection(const std::string &ASection) {
  EnsureLoaded();
  FFileSaved = false;
  FSections.push_back(TIniSection{ASection, {}, 0});
}

void TDIniFile::EmptySection(const std::string &ASection) {
  EnsureLoaded();
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr || Section->Keys.empty())
    return;
  Section->Keys.clear();
  FFileSaved = false;
}

void TDIniFile::DeleteSection(const std::string &ASection) {
  const int Index = GetSectionIndex(ASection);
  if (Index < 0)
    return;
  FSections.erase(FSections.begin() + Index);
  FFileSaved = false;
}

void TDIniFile::DeleteValue(const std::string &ASection, const std::string &AKey) {
  EnsureLoaded();
  if (RemoveValue(FSections, ASection, AKey))
    FFileSaved = false;
}

// --- TDIniFile: plain reads and writes ----------------------------------------

std::string TDIniFile::ReadString(const std::string &ASection, const std::string &AKey,
                                  const std::string &ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  return Stored ? *Stored : ADefault;
}

void TDIniFile::WriteString(const std::string &ASection, const std::string &AKey,
                            const std::string &AValue) {
  EnsureLoaded();
  FFileSaved = false;
  SetValue(FSections, ASection, AKey, AValue);
}

int32_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey, int32_t ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return static_cast<int32_t>(static_cast<uint32_t>(ParseInt64(*Stored)));
}

uint32_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey,
                            uint32_t ADefault) {
  return static_cast<uint32_t>(ReadNum(ASection, AKey, static_cast<int64_t>(ADefault)));
}

int64_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey, int64_t ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return ParseInt64(*Stored);
}

uint64_t TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey,
                            uint64_t ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  // The parse wraps modulo 2^64, which gives unsigned values above the
  // signed range back exactly.
  return static_cast<uint64_t>(ParseInt64(*Stored));
}

double TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey, double ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  double Value = ADefault;
  if (Stored != nullptr && !Stored->empty() && ParseFloat(*Stored, Value))
    return Value;
  return ADefault;
}

long double TDIniFile::ReadNum(const std::string &ASection, const std::string &AKey,
                               long double ADefault) {
  // Written with 15 significant digits, so a double holds everything stored.
  const std::string *Stored = Find(ASection, AKey);
  double Value = 0;
  if (Stored != nullptr && !Stored->empty() && ParseFloat(*Stored, Value))
    return Value;
  return ADefault;
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, int32_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, uint32_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, int64_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, uint64_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, double AValue) {
  WriteString(ASection, AKey, FormatFloat(AValue));
}

void TDIniFile::WriteNum(const std::string &ASection, const std::string &AKey, long double AValue) {
  WriteString(ASection, AKey, FormatFloat(static_cast<double>(AValue)));
}

bool TDIniFile::ReadBool(const std::string &ASection, const std::string &AKey, bool ADefault) {
  return ReadNum(ASection, AKey, int32_t(ADefault ? 1 : 0)) != 0;
}

void TDIniFile::WriteBool(const std::string &ASection, const std::string &AKey, bool AValue) {
  WriteString(ASection, AKey, AValue ? "1" : "0");
}

TDateTime TDIniFile::ReadDate(const std::string &ASection, const std::string &AKey,
                              TDateTime ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return ParseDate(*Stored);
}

void TDIniFile::WriteDate(const std::string &ASection, const std::string &AKey, TDateTime AValue) {
  WriteString(ASection, AKey, FormatDate(AValue));
}

TDateTime TDIniFile::ReadTime(const std::string &ASection, const std::string &AKey,
                              TDateTime ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr || Stored->empty())
    return ADefault;
  return ParseTime(*Stored);
}

void TDIniFile::WriteTime(const std::string &ASection, const std::string &AKey, TDateTime AValue) {
  WriteString(ASection, AKey, FormatTime(AValue));
}

TDateTime TDIniFile::ReadDateTime(const std::string &ASection, const std::string &AKey,
                                  TDateTime ADefault) {
  const std::string *Stored = Find(ASection, AKey);
  if (Stored == nullptr)
    return 0;
  if (Stored->empty())
    return ADefault;
  return ParseDateTime(*Stored);
}

void TDIniFile::WriteDateTime(const std::string &ASection, const std::string &AKey,
                              TDateTime AValue) {
  WriteString(ASection, AKey, FormatDateTime(AValue));
}

// --- TDIniFile: file ------------------------------------------------------------

namespace {

bool ReadWholeFile(const std::string &AFileName, std::string &AContent, bool AAsk) {
  TFile File;
  if (!(AAsk ? File.Open(AFileName, TFileMode::fmRead)
             : File.TryOpen(AFileName, TFileMode::fmRead)))
    return false;
  AContent.clear();
  char Buffer[65536];
  for (;;) {
    size_t Read = 0;
    if (!File.Read(Buffer, sizeof(Buffer), Read))
      return false;
    if (Read == 0)
      return true;
    AContent.append(Buffer, Read);
  }
}

bool IsMissing(const std::string &AFileName) {
  struct stat Status;
  return stat(AFileName.c_str(), &Status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The file's bytes, none when it is missing; false when it cannot be read.
bool ReadCurrent(const std::string &AFileName, std::optional<std::string> &AContent) {
  if (IsMissing(AFileName)) {
    AContent.reset();
    return true;
  }
  std::string Content;
  if (!ReadWholeFile(AFileName, Content, true))
    return false;
  AContent = std::move(Content);
  return true;
}

// The file a chain of symbolic links ends at (which need not exist yet):
// a settings file kept elsewhere by a dotfile manager stays a link.
std::string LinkTarget(const std::string &AFileName) {
  namespace fs = std::filesystem;
  fs::path Path(AFileName);
  for (int Hop = 0; Hop < 40; ++Hop) {
    std::error_code Error;
    if (!fs::is_symlink(fs::symlink_status(Path, Error)))
      break;
    const fs::path Target = fs::read_symlink(Path, Error);
    if (Error)
      break;
    Path = Target.is_absolute() ? Target : Path.parent_path() / Target;
  }
  return Path.string();
}

std::string FolderOf(const std::string &AFileName) {
  const std::filesystem::path Path(AFileName);
  return Path.has_parent_path() ? Path.parent_path().string() : ".";
}

// Only one program at a time reads, merges and replaces the settings file.
// The lock lives in a file of its own, since the settings file is replaced.
// A saver holds it for a moment; one that holds it for long (stopped in a
// debugger, say) makes the user decide after a while rather than hang.
bool LockSettings(const std::string &ATarget, TFile &ALock) {
  const std::string Name = ATarget + ".lock";
  constexpr int Attempts = 500; // of 10 ms each
  for (;;) {
    for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
      if (ALock.TryOpen(Name, TFileMode::fmReadWriteExclusive))
        return true;
      if (ALock.ErrorCode() != EWOULDBLOCK)
        break;
      usleep(10000);
    }
    if (!AskRetryIOError(Name, ALock.ErrorCode()))
      return false;
  }
}

// Removes a temporary file unless it has been renamed into place.
class TTempFileGuard {
public:
  explicit TTempFileGuard(std::string AFileName) : FFileName(std::move(AFileName)) {}
  ~TTempFileGuard() {
    if (!FFileName.empty())
      unlink(FFileName.c_str());
  }
  TTempFileGuard(const TTempFileGuard &) = delete;
  TTempFileGuard &operator=(const TTempFileGuard &) = delete;
  void Release() { FFileName.clear(); }

private:
  std::string FFileName;
};

// The new file takes the old one's mode, and its owner when we may give it
// (as root, or a group we belong to); a new settings file keeps 0666 less
// the umask.
void TakeOverAttributes(int AHandle, const std::string &ATarget) {
  struct stat Old;
  if (stat(ATarget.c_str(), &Old) != 0)
    return;
  fchmod(AHandle, Old.st_mode & 07777);
  if (Old.st_uid != geteuid() || Old.st_gid != getegid())
    if (fchown(AHandle, Old.st_uid, Old.st_gid) == 0)
      fchmod(AHandle, Old.st_mode & 07777); // chown clears set-id bits
}

// Puts the rename itself on the disk; a failure here cannot lose the file.
void SyncFolder(const std::string &AFolder) {
  const int Handle = open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Handle < 0)
    return;
  fsync(Handle);
  close(Handle);
}

} // namespace

bool TDIniFile::LoadFromFile(const std::string &AFileName) {
  if (!AFileName.empty())
    AssignFileName(AFileName);
  std::optional<std::string> Content;
  if (!FileName().empty() && !ReadCurrent(FileName(), Content))
    return false;
  if (Content)
    LoadFromText(*Content);
  FInMemory = true;
  MarkInSync(std::move(Content));
  return true;
}

void TDIniFile::LoadFromText(std::string_view AText) {
  TSections Sections = ParseSections(AText);
  FSections.insert(FSections.end(), std::make_move_iterator(Sections.begin()),
                   std::make_move_iterator(Sections.end()));
  FInMemory = true;
}

void TDIniFile::MarkInSync(std::optional<std::string> AContent) {
  FFileSections = FSections;
  FFileContent = std::move(AContent);
}

std::string TDIniFile::AsString() {
  EnsureLoaded();
  std::string Text(1, LineBreak);
  for (size_t I = 0; I < FSections.size(); ++I) {
    if (I > 0)
      Text += LineBreak;
    Text += '[';
    Text += Encoded(FSections[I].Name, TTextKind::tkSection);
    Text += ']';
    Text += LineBreak;
    for (const auto &Key : FSections[I].Keys) {
      Text += Encoded(Key.Name, TTextKind::tkKey);
      Text += '=';
      Text += Encoded(Key.Value, TTextKind::tkValue);
      Text += LineBreak;
    }
  }
  return Text;
}

bool TDIniFile::MergeInto(std::optional<std::string> AContent) {
  TSections OnDisk = AContent ? ParseSections(*AContent) : TSections();
  TSections Merged = OnDisk;
  const bool Changed = ReplayChanges(FFileSections, FSections, Merged);
  FSections = std::move(Merged);
  // Should the write fail, the next save replays the same changes again.
  FFileSections = std::move(OnDisk);
  FFileContent = std::move(AContent);
  return Changed;
}

bool TDIniFile::Save() {
  EnsureLoaded();
  // A file that exists but could not be read is never replaced by what
  // little the memory holds.
  if (!FInMemory || FileName().empty()) {
    FFileSaved = false;
    return false;
  }
  const std::string Target = LinkTarget(FileName());
  struct stat Status;
  const std::string Folder = FolderOf(Target);
  const int FolderError = stat(Folder.c_str(), &Status) != 0 ? errno
                          : S_ISDIR(Status.st_mode)          ? 0
                                                             : ENOTDIR;
  if (FolderError != 0) {
    OutputIOError(FileName(), FolderError);
    FFileSaved = false;
    return false;
  }
  TFile Lock;
  std::optional<std::string> Current;
  if (!LockSettings(Target, Lock) || !ReadCurrent(Target, Current)) {
    FFileSaved = false;
    return false;
  }
  // Someone else saved since this store read the file: start from what they
  // saved. Without a change of our own there is nothing to write at all.
  if (Current != FFileContent && !MergeInto(Current)) {
    FFileSaved = true;
    return true;
  }
  const std::string Text = AsString();
  if (Current != Text) {
    if (!WriteFile(Target, Text)) {
      FFileSaved = false;
      return false;
    }
    Current = Text;
  }
  MarkInSync(std::move(Current));
  FFileSaved = true;
  return true;
}

// The new content goes to a new temporary file beside the settings file,
// which is synced and then renamed over it: a crash leaves either the old
// file or the new one, never a part of either.
bool TDIniFile::WriteFile(const std::string &ATarget, const std::string &AText) {
  const std::filesystem::path Path(ATarget);
  TFile Temp;
  if (!Temp.CreateUnique((Path.parent_path() / ("~" + Path.filename().string() + ".")).string()))
    return false;
  TTempFileGuard Guard(Temp.FileName());
  TakeOverAttributes(Temp.Handle(), ATarget);
  if (!Temp.Write(AText.data(), AText.size()) || !Temp.Flush())
    return false;
  Temp.Close();
  BeforeReplace(Temp.FileName());
  while (rename(Temp.FileName().c_str(), ATarget.c_str()) != 0)
    if (!AskRetryIOError(FileName(), errno))
      return false;
  Guard.Release();
  SyncFolder(FolderOf(ATarget));
  return true;
}

// --- TDIniFile: RW operations -------------------------------------------------

void TDIniFile::RWString(const std::string &ASection, const std::string &AKey, std::string &AValue,
                         bool ASave) {
  if (ASave)
    WriteString(ASection, AKey, AValue);
  else
    AValue = ReadString(ASection, AKey, AValue);
}

void TDIniFile::RWFileName(const std::string &ASection, const std::string &AKey,
                           std::string &AValue, bool ASave) {
  RWString(ASection, AKey, AValue, ASave);
}

void TDIniFile::RWMultilineString(const std::string &ASection, const std::string &AKey,
                                  std::string &AValue, bool ASave) {
  if (ASave)
    WriteString(ASection, AKey, EscapeControlCharacters(AValue));
  else if (const std::string *Stored = Find(ASection, AKey))
    AValue = UnescapeControlCharacters(*Stored);
}

void TDIniFile::RWBool(const std::string &ASection, const std::string &AKey, bool &AValue,
                       bool ASave) {
  if (ASave)
    WriteBool(ASection, AKey, AValue);
  else
    AValue = ReadBool(ASection, AKey, AValue);
}

void TDIniFile::RWNum(const std::string &ASection, const std::string &AKey, float &AValue,
                      bool ASave) {
  double Value = AValue;
  RWNum(ASection, AKey, Value, ASave);
  AValue = static_cast<float>(Value);
}

void TDIniFile::RWNum(const std::string &ASection, const std::string &AKey, double &AValue,
                      bool ASave) {
  if (ASave)
    WriteNum(ASection, AKey, AValue);
  else
    AValue = ReadNum(ASection, AKey, AValue);
}

void TDIniFile::RWNum(const std::string &ASection, const std::string &AKey, long double &AValue,
                      bool ASave) {
  if (ASave)
    WriteNum(ASection, AKey, AValue);
  else
    AValue = ReadNum(ASection, AKey, AValue);
}

void TDIniFile::RWEnum(const std::string &ASection, std::string_view ATypeName,
                       std::initializer_list<std::string_view> ANames, int &AValue, bool ASave) {
  const std::string Key(ATypeName.starts_with('T') ? ATypeName.substr(1) : ATypeName);
  if (ASave) {
    // A value without a name is kept as its number, which reads back.
    if (AValue >= 0 && static_cast<size_t>(AValue) < ANames.size())
      WriteString(ASection, Key, std::string(ANames.begin()[AValue]));
    else
      WriteString(ASection, Key, std::to_string(AValue));
    return;
  }
  const std::string *Stored = Find(ASection, Key);
  if (Stored == nullptr)
    return;
  // Identifiers match in any letter case, as type information lookups do.
  const auto SameName = [&](std::string_view AName) { return SameTextAscii(AName, *Stored); };
  int Ordinal = 0;
  for (std::string_view Name : ANames) {
    if (SameName(Name)) {
      AValue = Ordinal;
      return;
    }
    ++Ordinal;
  }
  if (!Stored->empty() && (*Stored)[0] >= '0' && (*Stored)[0] <= '9')
    AValue = static_cast<int>(static_cast<uint32_t>(ParseInt64(*Stored)));
}

namespace {

void ReadIntegers(const std::string &AText, std::initializer_list<int32_t *> AValues) {
  size_t Position = 1;
  for (int32_t *Value : AValues) {
    const std::string Token = ReadToken(AText, Position, ';');
    size_t TokenPosition = 1;
    *Value = ReadInteger(Token, TokenPosition);
  }
}

} // namespace

void TDIniFile::RWPoint(const std::string &ASection, const std::string &AKey, TPoint &AValue,
                        bool ASave) {
  if (ASave) {
    WriteString(ASection, AKey, std::to_string(AValue.X) + ";" + std::to_string(AValue.Y));
    return;
  }
  const std::string *Stored = Find(ASection, AKey);
  if (Stored != nullptr && !Stored->empty())
    ReadIntegers(*Stored, {&AValue.X, &AValue.Y});
}

void TDIniFile::RWRect(const std::string &ASection, const std::string &AKey, TRect &AValue,
                       bool ASave) {
  if (ASave) {
    WriteString(ASection, AKey,
                std::to_string(AValue.Left) + ";" + std::to_string(AValue.Top) + ";" +
                    std::to_string(AValue.Right) + ";" + std::to_string(AValue.Bottom));
    return;
  }
  const std::string *Stored = Find(ASection, AKey);
  if (Stored != nullptr && !Stored->empty())
    ReadIntegers(*Stored, {&AValue.Left, &AValue.Top, &AValue.Right, &AValue.Bottom});
}

void TDIniFile::RWDate(const std::string &ASection, const std::string &AKey, TDateTime &AValue,
                       bool ASave) {
  if (ASave)
    WriteDate(ASection, AKey, AValue);
  else
    AValue = ReadDate(ASection, AKey, AValue);
}

void TDIniFile::RWTime(const std::string &ASection, const std::string &AKey, TDateTime &AValue,
                       bool ASave) {
  if (ASave)
    WriteTime(ASection, AKey, AValue);
  else
    AValue = ReadTime(ASection, AKey, AValue);
}

void TDIniFile::RWDateTime(const std::string &ASection, const std::string &AKey, TDateTime &AValue,
                           bool ASave) {
  if (ASave)
    WriteDateTime(ASection, AKey, AValue);
  else
    AValue = ReadDateTime(ASection, AKey, AValue);
}

void TDIniFile::ReadAndIncrementOrWrite(const std::string &ASection, const std::string &AKey,
                                        uint64_t &AValue, bool ASave) {
  if (ASave)
    WriteNum(ASection, AKey, AValue);
  else
    AValue += ReadNum(ASection, AKey, uint64_t(0));
}

std::string TDIniFile::RWStringF(const std::string &ASection, const std::string &AKey,
                                 const std::string &ASaveVal, const std::string &ADefVal,
                                 bool ASave) {
  if (!ASave)
    return ReadString(ASection, AKey, ADefVal);
  WriteString(ASection, AKey, ASaveVal);
  return ASaveVal;
}

int32_t TDIniFile::RWSGF(const std::string &ASection, const std::string &AKey, int32_t ASaveVal,
                         int32_t ADefVal, bool ASave) {
  if (!ASave)
    return ReadNum(ASection, AKey, ADefVal);
  WriteNum(ASection, AKey, ASaveVal);
  return ASaveVal;
}

bool TDIniFile::RWBGF(const std::string &ASection, const std::string &AKey, bool ASaveVal,
                      bool ADefVal, bool ASave) {
  if (!ASave)
    return ReadBool(ASection, AKey, ADefVal);
  WriteBool(ASection, AKey, ASaveVal);
  return ASaveVal;
}

double TDIniFile::RWFGF(const std::string &ASection, const std::string &AKey, double ASaveVal,
                        double ADefVal, bool ASave) {
  if (!ASave)
    return ReadNum(ASection, AKey, ADefVal);
  WriteNum(ASection, AKey, ASaveVal);
  return ASaveVal;
}

long double TDIniFile::RWFAF(const std::string &ASection, const std::string &AKey,
                             long double ASaveVal, long double ADefVal, bool ASave) {
  if (!ASave)
    return ReadNum(ASection, AKey, ADefVal);
  WriteNum(ASection, AKey, ASaveVal);
  return ASaveVal;
}

// --- TDIniFile: registered routines -------------------------------------------

int TDIniFile::RegisterRW(TRWOptions AOptions) {
  if (!AOptions)
    return 0;
  LogMessage("RegisterRW", TMessageLevel::mlDebug);
  const int Id = ++FLastId;
  FRWList.push_back(TRegistration{Id, AOptions});
  AOptions(false);
  return Id;
}

void TDIniFile::UnregisterRW(int AId) {
  const auto Match = [AId](const TRegistration &R) { return R.Id == AId; };
  const auto It = std::find_if(FRWList.begin(), FRWList.end(), Match);
  if (It == FRWList.end())
    return;
  LogMessage("UnregisterRW", TMessageLevel::mlDebug);
  // A copy: the routine may register or unregister others.
  const TRWOptions Options = It->Options;
  Options(true);
  std::erase_if(FRWList, Match);
}

void TDIniFile::RWAll(bool ASave) {
  // A copy: routines may register or unregister others while they run.
  const std::vector<TRegistration> List = FRWList;
  if (!ASave) {
    FSections.clear();
    FInMemory = false;
    MarkInSync(std::nullopt);
  }
  for (const auto &Registration : List)
    Registration.Options(ASave);
  if (ASave)
    Save();
}

} // namespace rw
