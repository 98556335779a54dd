#include "catalogue/uEngine.h"

#include "catalogue/uFolderData.h"

#include "platform/uCodec.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uPeImage.h"
#include "platform/uPeVersionInfo.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "services/uFolder.h"

#include <algorithm>
#include <cstdio>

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

std::string TEngine::MakeId(const std::string &APath) {
  struct TLookAlike {
    char From;
    const char *To;
  };
  // Both separators become a hyphen so that the path reads naturally.
  static const TLookAlike LookAlikes[] = {
      {'\\', "-"},     {'/', "-"},      {':', "\u02D0"}, {'*', "\u2731"}, {'?', "\uFE16"},
      {'"', "\uFF02"}, {'<', "\uFF1C"}, {'>', "\uFF1E"}, {'|', "\uFF5C"},
  };
  std::string Result;
  Result.reserve(APath.size() + 8);
  for (char C : APath) {
    const char *Replacement = nullptr;
    for (const TLookAlike &L : LookAlikes)
      if (L.From == C)
        Replacement = L.To;
    if (Replacement != nullptr)
      Result += Replacement;
    else
      Result += C;
  }
  return Result;
}

TEngine::TEngine() = default;
TEngine::~TEngine() = default;

void TEngine::SetFileName(const TFileName &AValue) {
  if (AValue == FFile.FileName)
    return;
  FFile.FileName = AValue;
  FName = NameWithoutExtension(AValue);
  FNamedByProbe = false;
  FId = MakeId(AValue);
  // The next use opens the log of the new path.
  FLogger.reset();
  FLogFileName.clear();
}

void TEngine::SetFile(const TEngineFile &AFile) {
  SetFileName(AFile.FileName);
  FFile = AFile;
}

std::string TEngine::TrafficLogName(const std::string &AId) {
  // A file name holds at most 255 bytes; the rest leaves room for the
  // logger's number, its rotation and ".log".
  constexpr size_t MaxName = 200;
  if (AId.size() <= MaxName)
    return AId;
  // FNV-1a: the same path gets the same name in every run.
  uint64_t Hash = 14695981039346656037ull;
  for (unsigned char C : AId) {
    Hash ^= C;
    Hash *= 1099511628211ull;
  }
  char HashText[17];
  std::snprintf(HashText, sizeof(HashText), "%016llx", static_cast<unsigned long long>(Hash));
  // Head and tail keep the root and the engine's own folder and name
  // readable; neither cuts a UTF-8 character in two.
  const size_t Keep = (MaxName - sizeof(HashText) - 2) / 2;
  size_t HeadEnd = Keep;
  while (HeadEnd > 0 && IsUtf8ContinuationByte(AId[HeadEnd]))
    --HeadEnd;
  size_t TailStart = AId.size() - Keep;
  while (TailStart < AId.size() && IsUtf8ContinuationByte(AId[TailStart]))
    ++TailStart;
  return AId.substr(0, HeadEnd) + "~" + HashText + "~" + AId.substr(TailStart);
}

std::string TEngine::DefaultLogFileName(const TFileName &AFileName) {
  return ProcessTempFolder() + TrafficLogName(MakeId(AFileName)) + ".log";
}

TFileLogger &TEngine::Logger() {
  if (!FLogger) {
    FLogger = std::make_unique<TFileLogger>(
        FLogFileName.empty() ? DefaultLogFileName(FFile.FileName) : FLogFileName);
    FLogFileName = FLogger->FileName();
  }
  return *FLogger;
}

std::string TEngine::LogFileName() const {
  return FLogFileName;
}

void TEngine::ReadExeInfo() {
  TakeOver(ExeInfoOf(FFile.FileName));
}

TExeInfo TEngine::ExeInfoOf(const TFileName &AFileName, std::optional<TEngineData> AData,
                            bool AMaybeWindows) {
  TExeInfo Result;
  // A Windows program need not carry ".exe": its headers tell, and only a
  // file that has them is worth the version reader's walk.
  if (const std::optional<TPeImage> Image = AMaybeWindows ? ReadPeImage(AFileName) : std::nullopt) {
    Result.Kind = WindowsKind(*Image);
    ReadVersionInfo(AFileName, Result);
  }
  const TEngineData Data = AData ? *AData : GetData(FolderOf(AFileName));
  Result.DataSize = Data.Size;
  Result.DataModifiedNs = Data.NewestModifiedNs;
  return Result;
}

void TEngine::TakeOver(const TExeInfo &AInfo) {
  FExeInfo = AInfo;
  // A product name says what the engine is called; without one, the name
  // it gave when it was probed still does.
  if (!AInfo.Name.empty() || !FNamedByProbe)
    FName = AInfo.Name;
}

uint64_t TEngine::GetDataSize(const std::string &AFolder) {
  return GetData(AFolder).Size;
}

TEngineData TEngine::GetData(const std::string &AFolder) {
  if (AFolder.empty())
    throw Exception("Invalid engine folder");
  return TFolderData::Walk(AFolder);
}

void TEngine::TryProtocol(const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  // The probe appends to the same file, and holds it only while it runs.
  FLogger.reset();
  TakeOver(TProbe(FFile.FileName, FLogFileName).Run(ACancel, AGate));
}

void TEngine::TakeOver(const TProbeResult &AResult) {
  std::optional<TProbeResult> Previous = std::move(FProbe);
  FProbe = AResult;
  if (AResult.Name) {
    FName = *AResult.Name;
    FNamedByProbe = true;
  }
  if (!AResult.LogFileName.empty() && AResult.LogFileName != FLogFileName) {
    FLogger.reset();
    FLogFileName = AResult.LogFileName;
  }
  if (!Previous)
    return;
  // What this probe did not reach, the record still knows from before.
  auto Keep = [](auto &AField, auto &APrevious) {
    if (!AField)
      AField = std::move(APrevious);
  };
  Keep(FProbe->Name, Previous->Name);
  Keep(FProbe->Author, Previous->Author);
  Keep(FProbe->Options, Previous->Options);
  Keep(FProbe->Hash, Previous->Hash);
  Keep(FProbe->Threads, Previous->Threads);
  Keep(FProbe->AllocatedMemory, Previous->AllocatedMemory);
  Keep(FProbe->Depth1Moves, Previous->Depth1Moves);
  Keep(FProbe->Depth1Nodes, Previous->Depth1Nodes);
  Keep(FProbe->Depth2Moves, Previous->Depth2Moves);
  Keep(FProbe->Depth2Nodes, Previous->Depth2Nodes);
  // The variants the record has stay.
  if (Previous->Variants && !Previous->Variants->empty())
    FProbe->Variants = std::move(Previous->Variants);
  else
    Keep(FProbe->Variants, Previous->Variants);
}

const std::optional<TOptionValues> &TEngine::Options() const {
  static const std::optional<TOptionValues> None;
  return FProbe ? FProbe->Options : None;
}

void TEngine::SetOptions(TOptionValues AValue) {
  if (!FProbe)
    FProbe.emplace();
  FProbe->Options = std::move(AValue);
}

const std::string &TEngine::ProtocolError() const {
  static const std::string None;
  return FProbe ? FProbe->ProtocolError : None;
}

const std::string &TEngine::Status() const {
  static const std::string None;
  return FProbe ? FProbe->Status : None;
}

} // namespace rw
