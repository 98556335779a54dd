#include "catalogue/uRookwell.h"

#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uFolder.h"
#include "services/uLog.h"

#include <string_view>

namespace rw {

namespace {

bool EndsWith(std::string_view AText, std::string_view ASuffix) {
  return AText.size() >= ASuffix.size() &&
         AText.compare(AText.size() - ASuffix.size(), ASuffix.size(), ASuffix) == 0;
}

} // namespace

bool IsAcceptedFileName(const TFileName &AFileName) {
  // A plain suffix test: "mysetup.exe" is an installer as much as "setup.exe".
  // Linux engines rarely carry ".exe", so the names without it count too.
  static const std::string_view Excluded[] = {"wb2uci.exe", "uci2wb.exe",  "polyglot.exe",
                                              "setup.exe",  "install.exe", "N3D.exe"};
  for (std::string_view Name : Excluded) {
    if (EndsWith(AFileName, Name) || EndsWith(AFileName, Name.substr(0, Name.size() - 4)))
      return false;
  }
  return true;
}

TRookwell::TRookwell(TDIniFile *ASettings) : FSettings(ASettings) {
  RWRootDirectory(false);
}

TRookwell::~TRookwell() {
  try {
    RWRootDirectory(true);
  } catch (...) {
    // A destructor cannot pass the error on: tell the user instead.
    OutputException(std::current_exception());
  }
}

void TRookwell::RWRootDirectory(bool ASave) {
  if (FSettings != nullptr)
    FSettings->RWString("Engines", "RootDirectory", FRootDirectory, ASave);
}

bool TRookwell::FindEngine(const TFileName &AFileName) const {
  return FFileNames.count(AFileName) != 0;
}

void TRookwell::AddEngine(const TFileName &AFileName, TDateTime AFileDateTime, uint64_t AFileSize) {
  if (!IsAcceptedFileName(AFileName))
    return;
  if (FindEngine(AFileName))
    return;
  auto Engine = std::make_unique<TEngine>();
  Engine->SetFileName(AFileName);
  Engine->SetFileSize(AFileSize);
  Engine->SetFileDateTime(AFileDateTime);
  FEngines.reserve(FEngines.size() + 1);
  FFileNames.insert(AFileName);
  FEngines.push_back(std::move(Engine));
}

void TRookwell::ScanDirectory() {
  if (FRootDirectory.empty())
    throw Exception("Please set engine root directory first.");
  TFolder Folder;
  Folder.SetAcceptDirs(false);
  Folder.SetAcceptFiles(true);
  Folder.SetSubDirs(true);
  Folder.SetPath(FRootDirectory);
  // Windows engines carry ".exe"; Linux ones are recognised by their
  // execute bit and their ELF or "#!" start.
  Folder.SetFileFilter([](int ADirFd, const char *AName, const struct stat &AStat) {
    return IsEngineExecutable(ADirFd, AName, AStat);
  });
  Folder.Read();
  // A root folder from an edited settings file may lack its separator.
  const std::string Root = WithTrailingSeparator(FRootDirectory);
  for (const TFileItem &Item : Folder.Files())
    AddEngine(Root + Item.Name, Item.DateTime, Item.Size);
}

void TRookwell::UpdateTryProtocol(const TProbeProgress &AOnProgress) {
  for (size_t I = 0; I < FEngines.size(); ++I) {
    if (AOnProgress)
      AOnProgress(I, FEngines.size(), *FEngines[I]);
    FEngines[I]->TryProtocol();
  }
}

void TRookwell::UpdateExeInfo() {
  for (const auto &Engine : FEngines)
    Engine->ReadExeInfo();
}

} // namespace rw
