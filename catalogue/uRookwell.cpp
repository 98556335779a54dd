#include "catalogue/uRookwell.h"

#include "catalogue/uScanPipeline.h"
#include "services/uLog.h"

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

void TRookwell::AddEngine(const TFileName &AFileName, TDateTime AFileDateTime, uint64_t AFileSize) {
  if (!IsAcceptedFileName(AFileName))
    return;
  if (FindEngine(AFileName))
    return;
  auto Engine = std::make_unique<TEngine>();
  Engine->SetFileName(AFileName);
  Engine->SetFileSize(AFileSize);
  Engine->SetFileDateTime(AFileDateTime);
  // Room first, so that a failed allocation leaves the name set as it was;
  // grown by half again, since a room of one more each time costs a whole
  // copy per engine in a catalogue of thousands.
  if (FEngines.size() == FEngines.capacity())
    FEngines.reserve(FEngines.size() + FEngines.size() / 2 + 16);
  FFileNames.insert(AFileName);
  FEngines.push_back(std::move(Engine));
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
  // A record of another catalogue, or of a list that changed meanwhile, is
  // left alone.
  if (AEvent.Index >= FEngines.size() || FEngines[AEvent.Index]->FileName() != AEvent.FileName)
    return;
  TEngine &Engine = *FEngines[AEvent.Index];
  if (AEvent.Kind == TScanEventKind::ekExeInfo)
    Engine.TakeOver(AEvent.ExeInfo);
  else if (AEvent.Kind == TScanEventKind::ekProbed)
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
