#include "catalogue/uRookwell.h"

#include "catalogue/uCatalogueStore.h"
#include "catalogue/uScanPipeline.h"
#include "services/uLog.h"

#include <algorithm>
#include <string_view>

namespace rw {

bool IsAcceptedFileName(const TFileName &AFileName) {
  // A plain suffix test: "mysetup.exe" is an installer as much as "setup.exe".
  // Linux engines rarely carry ".exe", so the names without it count too.
  static const std::string_view Excluded[] = {"wb2uci.exe", "uci2wb.exe",  "polyglot.exe",
                                              "setup.exe",  "install.exe", "N3D.exe"};
  for (std::string_view Name : Excluded) {
    if (AFileName.ends_with(Name) || AFileName.ends_with(Name.substr(0, Name.size() - 4)))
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

TEngine *TRookwell::AddEngine(const TFileName &AFileName, TDateTime AFileDateTime,
                              uint64_t AFileSize) {
  if (!IsAcceptedFileName(AFileName))
    return nullptr;
  if (FindEngine(AFileName))
    return nullptr;
  auto Engine = std::make_unique<TEngine>();
  Engine->SetFileName(AFileName);
  Engine->SetFileSize(AFileSize);
  Engine->SetFileDateTime(AFileDateTime);
  // Room first, so that the push below cannot fail after the name is in.
  if (FEngines.size() == FEngines.capacity())
    FEngines.reserve(std::max<size_t>(16, FEngines.size() * 2));
  FFileNames.insert(AFileName);
  FEngines.push_back(std::move(Engine));
  return FEngines.back().get();
}

void TRookwell::RemoveEngines(const std::vector<TFileName> &AFileNames) {
  std::unordered_set<std::string> Gone;
  for (const TFileName &FileName : AFileNames)
    if (FFileNames.erase(FileName) != 0)
      Gone.insert(FileName);
  std::erase_if(FEngines, [&Gone](const std::unique_ptr<TEngine> &AEngine) {
    return Gone.count(AEngine->FileName()) != 0;
  });
}

void TRookwell::TakeOverStored(const TCatalogueStore &AStore) {
  std::vector<TStoredEngine> Records = AStore.Load(
      FRootDirectory.empty() ? std::string() : TScanPipeline::AbsoluteRoot(FRootDirectory));
  // In path order, as a listing of the folders would give them.
  std::sort(Records.begin(), Records.end(), [](const TStoredEngine &A, const TStoredEngine &B) {
    return A.File.FileName < B.File.FileName;
  });
  TakeOver(Records);
}

void TRookwell::TakeOver(const std::vector<TStoredEngine> &AStored) {
  for (const TStoredEngine &Stored : AStored) {
    TEngine *Engine = AddEngine(Stored.File.FileName, Stored.File.DateTime, Stored.File.Size);
    if (Engine == nullptr)
      continue;
    Engine->TakeOver(Stored.ExeInfo);
    if (Stored.Probe)
      Engine->TakeOver(*Stored.Probe);
  }
}

void TRookwell::ScanDirectory() {
  TScanPipeline Scan(*this);
  Scan.SetLastStage(TScanStage::ssList);
  Scan.SetOnEvent([this](const TScanEvent &AEvent) { TakeOver(AEvent); });
  Scan.Run();
}

std::vector<TProbeTarget> TRookwell::ProbeTargets() const {
  std::vector<TProbeTarget> Result;
  Result.reserve(FEngines.size());
  for (const auto &Engine : FEngines)
    Result.push_back({Engine->FileName(), Engine->LogFileName()});
  return Result;
}

void TRookwell::TakeOver(const TScanEvent &AEvent) {
  if (AEvent.Kind == TScanEventKind::ekListed) {
    for (const TEngineFile &File : AEvent.Files)
      AddEngine(File.FileName, File.DateTime, File.Size);
    return;
  }
  if (AEvent.Kind == TScanEventKind::ekGone) {
    std::vector<TFileName> Gone;
    for (const TEngineFile &File : AEvent.Files)
      Gone.push_back(File.FileName);
    RemoveEngines(Gone);
    return;
  }
  // A record of another catalogue, or of a list that changed meanwhile, is
  // left alone.
  if (AEvent.Index >= FEngines.size() || FEngines[AEvent.Index]->FileName() != AEvent.FileName)
    return;
  TEngine &Engine = *FEngines[AEvent.Index];
  if (AEvent.Kind == TScanEventKind::ekExeInfo)
    Engine.TakeOver(AEvent.ExeInfo);
  else if (AEvent.Kind == TScanEventKind::ekProbed || AEvent.Kind == TScanEventKind::ekStored)
    Engine.TakeOver(AEvent.Probe);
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
