#include "catalogue/uScanPipeline.h"

#include "catalogue/uRookwell.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uFolder.h"

namespace rw {

std::string TScanPipeline::AbsoluteRoot(const std::string &AFolder) {
  if (AFolder.empty())
    throw Exception("Please set engine root directory first.");
  return WithTrailingSeparator(AbsolutePath(AFolder));
}

TScanPipeline::TScanPipeline(const TRookwell &ACatalogue)
    : FRootDirectory(AbsoluteRoot(ACatalogue.RootDirectory())),
      FTargets(ACatalogue.ProbeTargets()) {
  for (const TProbeTarget &Target : FTargets)
    FKnown.insert(Target.FileName);
}

void TScanPipeline::Report(TScanEvent AEvent) const {
  if (FOnEvent)
    FOnEvent(AEvent);
}

void TScanPipeline::Run() {
  List();
  if (FLastStage == TScanStage::ssList || Cancelled())
    return;
  ReadExeInfo();
  if (FLastStage == TScanStage::ssExeInfo || Cancelled() || !ConfirmProbe())
    return;
  Probe();
}

namespace {

TScanEvent Event(TScanEventKind AKind, TScanStage AStage, size_t ADone = 0, size_t ATotal = 0) {
  TScanEvent Result;
  Result.Kind = AKind;
  Result.Stage = AStage;
  Result.Done = ADone;
  Result.Total = ATotal;
  return Result;
}

} // namespace

void TScanPipeline::List() {
  Report(Event(TScanEventKind::ekStage, TScanStage::ssList));
  TFolder Folder;
  Folder.SetAcceptDirs(false);
  Folder.SetAcceptFiles(true);
  Folder.SetSubDirs(true);
  Folder.SetPath(FRootDirectory);
  // Windows engines carry ".exe"; Linux ones are recognised by their
  // execute bit and their ELF or "#!" start. The other files are the data,
  // summed on the way. After a cancel the rest of the tree is passed over
  // without opening a file.
  FData.Watch(Folder, FRootDirectory);
  Folder.SetFileFilter([this](int ADirFd, const char *AName, const struct stat &AStat) {
    return !Cancelled() && FData.TakeFile(ADirFd, AName, AStat);
  });
  Folder.Read();
  if (Cancelled())
    return;
  TScanEvent Listed = Event(TScanEventKind::ekListed, TScanStage::ssList);
  for (const TFileItem &Item : Folder.Files()) {
    TFileName FileName = FRootDirectory + Item.Name;
    if (!IsAcceptedFileName(FileName) || !FKnown.insert(FileName).second)
      continue;
    Listed.Files.push_back({FileName,
                            Item.DateTime,
                            Item.Size,
                            {Item.Device, Item.Inode, Item.Size, Item.ModifiedNs, Item.ChangedNs}});
    FTargets.push_back({std::move(FileName), {}});
  }
  Listed.Done = Listed.Total = Listed.Files.size();
  Report(std::move(Listed));
}

void TScanPipeline::ReadExeInfo() {
  const size_t Total = FTargets.size();
  Report(Event(TScanEventKind::ekStage, TScanStage::ssExeInfo, 0, Total));
  for (size_t I = 0; I < Total && !Cancelled(); ++I) {
    TScanEvent Read = Event(TScanEventKind::ekExeInfo, TScanStage::ssExeInfo, I + 1, Total);
    Read.Index = I;
    Read.FileName = FTargets[I].FileName;
    Read.ExeInfo = TEngine::ExeInfoOf(Read.FileName, FData.Below(FolderOf(Read.FileName)));
    Report(std::move(Read));
  }
}

bool TScanPipeline::ConfirmProbe() {
  if (!FOnConfirmProbe || FTargets.empty())
    return true;
  std::vector<TFileName> Engines;
  Engines.reserve(FTargets.size());
  for (const TProbeTarget &Target : FTargets)
    Engines.push_back(Target.FileName);
  // The answer may take long; a cancel meanwhile wins over a late yes.
  FProbeDeclined = !FOnConfirmProbe(Engines) || Cancelled();
  return !FProbeDeclined;
}

void TScanPipeline::Probe() {
  Report(Event(TScanEventKind::ekStage, TScanStage::ssProbe, 0, FTargets.size()));
  FPass.SetTargets(FTargets);
  FPass.SetOnProgress([this](const TProbeEvent &AEvent) {
    TScanEvent Probed =
        Event(AEvent.Started ? TScanEventKind::ekProbeStarted : TScanEventKind::ekProbed,
              TScanStage::ssProbe, AEvent.Finished, AEvent.Total);
    Probed.Index = AEvent.Index;
    Probed.FileName = FTargets[AEvent.Index].FileName;
    Probed.Interrupted = AEvent.Interrupted;
    if (!AEvent.Started)
      Probed.Probe = AEvent.Result;
    Report(std::move(Probed));
  });
  FPass.Run();
}

} // namespace rw
