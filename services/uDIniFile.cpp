#include "services/uDIniFile.h"
#include "platform/uAscii.h"

#include "platform/uCodec.h"
#include "services/uFile.h"
#include "services/uLog.h"
#include "services/uText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr std::string_view LineBreak = "\r\n";

// Commas are dropped before the lenient parse.
int64_t ParseInt64(std::string_view AText) {
  std::string Text(AText);
  std::erase(Text, ',');
  size_t Position = 1;
  return ReadInt64(Text, Position);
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
  for (auto &Section : FSections)
    if (Section.Name == ASection)
      return &Section;
  return nullptr;
}

TStringPair *TDIniFile::FindKey(const std::string &ASection, const std::string &AKey) {
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr)
    return nullptr;
  for (auto &Key : Section->Keys)
    if (Key.Name == AKey)
      return &Key;
  return nullptr;
}

const std::string *TDIniFile::Find(const std::string &ASection, const std::string &AKey) {
  EnsureLoaded();
  const TStringPair *Key = FindKey(ASection, AKey);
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
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr)
    return;
  auto &Keys = Section->Keys;
  const auto It =
      std::find_if(Keys.begin(), Keys.end(), [&](const TStringPair &P) { return P.Name == AKey; });
  if (It == Keys.end())
    return;
  Keys.erase(It);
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
  TIniSection *Section = FindSection(ASection);
  if (Section == nullptr) {
    FSections.push_back(TIniSection{ASection, {}, 0});
    Section = &FSections.back();
    Section->Keys.reserve(8);
  }
  for (auto &Key : Section->Keys)
    if (Key.Name == AKey) {
      Key.Value = AValue;
      return;
    }
  Section->Keys.push_back(TStringPair{AKey, AValue});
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

// Whether the file holds exactly AText after an optional byte-order mark.
bool HoldsText(const std::string &AFileName, const std::string &AText) {
  std::string Content;
  if (!ReadWholeFile(AFileName, Content, false))
    return false;
  std::string_view View = Content;
  if (View.starts_with(Bom))
    View.remove_prefix(Bom.size());
  return View == AText;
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
  if (FileName().empty() || IsMissing(FileName())) {
    FInMemory = true;
    return true;
  }
  std::string Content;
  if (!ReadWholeFile(FileName(), Content, true))
    return false;
  LoadFromText(Content);
  return true;
}

void TDIniFile::LoadFromText(std::string_view AText) {
  if (AText.starts_with(Bom))
    ParseText(DecodeUtf8OrLatin1(AText.substr(Bom.size()), false));
  else
    ParseText(DecodeUtf8OrLatin1(AText, true));
  FInMemory = true;
}

void TDIniFile::ParseText(std::string_view AText) {
  size_t Current = SIZE_MAX; // no section yet: such lines are ignored
  size_t Position = 0;
  while (Position < AText.size()) {
    size_t End = AText.find_first_of("\r\n", Position);
    if (End == std::string_view::npos)
      End = AText.size();
    const std::string_view Line = AText.substr(Position, End - Position);
    Position = End + (AText.substr(End).starts_with(LineBreak) ? 2 : 1);
    if (Line.empty())
      continue;
    if (Line.front() == '[') {
      std::string_view Name = Line.substr(1);
      if (Name.ends_with(']'))
        Name.remove_suffix(1);
      FSections.push_back(TIniSection{std::string(Name), {}, 0});
      Current = FSections.size() - 1;
    } else if (Current != SIZE_MAX) {
      const size_t Equals = Line.find('=');
      if (Equals == std::string_view::npos)
        FSections[Current].Keys.push_back(TStringPair{std::string(Line), std::string()});
      else
        FSections[Current].Keys.push_back(
            TStringPair{std::string(Line.substr(0, Equals)), std::string(Line.substr(Equals + 1))});
    }
  }
}

std::string TDIniFile::AsString() {
  EnsureLoaded();
  std::string Text(LineBreak);
  for (size_t I = 0; I < FSections.size(); ++I) {
    if (I > 0)
      Text += LineBreak;
    Text += '[';
    Text += FSections[I].Name;
    Text += ']';
    Text += LineBreak;
    for (const auto &Key : FSections[I].Keys) {
      Text += Key.Name;
      Text += '=';
      Text += Key.Value;
      Text += LineBreak;
    }
  }
  return Text;
}

bool TDIniFile::Save() {
  EnsureLoaded();
  // A file that exists but could not be read is never replaced by what
  // little the memory holds.
  if (!FInMemory || FileName().empty()) {
    FFileSaved = false;
    return false;
  }
  const std::string Text = AsString();
  if (HoldsText(FileName(), Text)) {
    FFileSaved = true;
    return true;
  }
  FFileSaved = WriteFile(Text);
  return FFileSaved;
}

// The new content goes to a temporary file beside the settings file, which
// is synced and then renamed over it: a crash leaves either the old file or
// the new one, never a part of either.
bool TDIniFile::WriteFile(const std::string &AText) {
  namespace fs = std::filesystem;
  const fs::path Path(FileName());
  const std::string Folder = Path.has_parent_path() ? Path.parent_path().string() : ".";
  struct stat Status;
  const int FolderError = stat(Folder.c_str(), &Status) != 0 ? errno
                          : S_ISDIR(Status.st_mode)          ? 0
                                                             : ENOTDIR;
  if (FolderError != 0) {
    OutputIOError(FileName(), FolderError);
    return false;
  }
  const std::string TempName = (Path.parent_path() / ("~" + Path.filename().string())).string();
  {
    TFile Temp;
    if (!Temp.Open(TempName, TFileMode::fmCreate))
      return false;
    const bool Written = Temp.Write(Bom.data(), Bom.size()) &&
                         Temp.Write(AText.data(), AText.size()) && Temp.Flush();
    Temp.Close();
    if (!Written) {
      unlink(TempName.c_str());
      return false;
    }
  }
  BeforeReplace(TempName);
  while (rename(TempName.c_str(), FileName().c_str()) != 0) {
    if (!AskRetryIOError(FileName(), errno)) {
      unlink(TempName.c_str());
      return false;
    }
  }
  SyncFolder(Folder);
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
  }
  for (const auto &Registration : List)
    Registration.Options(ASave);
  if (ASave)
    Save();
}

} // namespace rw
