#include "catalogue/uEngine.h"

#include "platform/uFileSystem.h"
#include "platform/uPeVersionInfo.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "services/uFolder.h"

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

// File name part without its last extension.
std::string NameFromPath(const std::string &APath) {
  size_t Slash = APath.rfind('/');
  std::string Name = Slash == std::string::npos ? APath : APath.substr(Slash + 1);
  size_t Dot = Name.rfind('.');
  if (Dot != std::string::npos)
    Name.erase(Dot);
  return Name;
}

std::string FolderOf(const std::string &APath) {
  size_t Slash = APath.rfind('/');
  return Slash == std::string::npos ? std::string() : APath.substr(0, Slash + 1);
}

} // namespace

std::string TEngine::MakeId(const std::string &APath) {
  struct TLookAlike {
    char From;
    const char *To;
  };
  // Both separators become a hyphen so that the path reads naturally.
  static const TLookAlike LookAlikes[] = {
      {'\\', "-"},          {'/', "-"},           {':', "\u02D0"},
      {'*', "\u2731"},      {'?', "\uFE16"},      {'"', "\uFF02"},
      {'<', "\uFF1C"},      {'>', "\uFF1E"},      {'|', "\uFF5C"},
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
  if (AValue == FFileName)
    return;
  FFileName = AValue;
  FName = NameFromPath(AValue);
  FId = MakeId(AValue);
  FLogger.reset(); // the next use opens the log of the new path
}

TFileLogger &TEngine::Logger() {
  if (!FLogger)
    FLogger = std::make_unique<TFileLogger>(ProcessTempFolder() + FId + ".log");
  return *FLogger;
}

std::string TEngine::LogFileName() const { return FLogger ? FLogger->FileName() : std::string(); }

void TEngine::ReadExeInfo() {
  TPeVersionInfo Info;
  if (Info.LoadFromFile(FFileName)) {
    FVersion = ReplaceAll(Info.QueryValue("ProductVersion"), ", ", ".");
    if (FVersion.empty()) {
      std::array<uint16_t, 4> V = {0, 0, 0, 0};
      if (Info.HasFixedFileInfo())
        V = Info.FileVersion();
      if (V[0] == 0 && V[1] == 0 && V[2] == 0 && V[3] == 0)
        FVersion = "N/A";
      else
        FVersion = std::to_string(V[0]) + "." + std::to_string(V[1]) + "." +
                   std::to_string(V[2]) + "." + std::to_string(V[3]);
    }
    FName = Info.QueryValue("ProductName");
  } else {
    FVersion.clear();
    FName.clear();
  }
  FDataSize = GetDataSize(FolderOf(FFileName));
}

uint64_t TEngine::GetDataSize(const std::string &AFolder) {
  if (AFolder.empty())
    throw Exception("Invalid engine folder");
  TFolder Folder;
  Folder.SetAcceptDirs(false);
  Folder.SetAcceptFiles(true);
  Folder.SetSubDirs(true);
  uint64_t Total = 0;
  // Sum while listing: a folder of engines can hold many thousands of files.
  Folder.SetFileFilter([&Total](int ADirFd, const char *AName, const struct stat &AStat) {
    if (!IsEngineExecutable(ADirFd, AName, AStat))
      Total += uint64_t(AStat.st_size);
    return false;
  });
  Folder.SetPath(AFolder);
  Folder.Read();
  return Total;
}

} // namespace rw
