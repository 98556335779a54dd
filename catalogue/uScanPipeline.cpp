// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uScanPipeline.h"

#include "catalogue/uCatalogueStore.h"
#include "catalogue/uExeInfo.h"
#include "catalogue/uRookwell.h"
#include "platform/uClock.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uFile.h"
#include "services/uFolder.h"
#include "services/uLog.h"
#include "services/uLogger.h"
#include "services/uParallel.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace rw {

TScanPipeline::TScanPipeline(const TRookwell &ACatalogue)
    : FRootDirectory(TRookwell::AbsoluteRoot(ACatalogue.RootDirectory())) {
  for (TProbeTarget &Probe : ACatalogue.ProbeTargets())
    Target(Probe.FileName).first->Probe.LogFileName = std::move(Probe.LogFileName);
}

void TScanPipeline::SetEngines(std::vector<TFileName> AValue) {
  FEngines = std::move(AValue);
}

std::pair<TScanPipeline::TTarget *, bool> TScanPipeline::Target(const TFileName &AFileName) {
  auto [Known, Added] = FIndex.emplace(AFileName, FTargets.size());
  if (Added) {
    FTargets.emplace_back();
    FTargets.back().Probe.FileName = AFileName;
  }
  return {&FTargets[Known->second], Added};
}

void TScanPipeline::Report(TScanEvent AEvent) const {
  if (FOnEvent)
    FOnEvent(AEvent);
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

void TScanPipeline::Run() {
  LoadStored();
  if (FEngines)
    ListEngines();
  else
    List();
  if (FLastStage != TScanStage::ssList && !Cancelled()) {
    ReadExeInfo();
    if (FLastStage != TScanStage::ssExeInfo && !Cancelled() && ConfirmProbe())
      Probe();
  }
  // Last, so that the rows of every event before stay where they were.
  if (!FGone.empty()) {
    TScanEvent Gone = Event(TScanEventKind::ekGone, TScanStage::ssList);
    for (const TFileName &FileName : FGone)
      Gone.Files.push_back({FileName, 0, 0, {}});
    Report(std::move(Gone));
  }
}

void TScanPipeline::LoadStored() {
  if (FStore == nullptr)
    return;
  // Engines named one by one may lie anywhere; a scan of the root needs only
  // what is below it.
  FStored = FStore->Load(FEngines ? std::string() : FRootDirectory);
  for (const TStoredEngine &Stored : FStored)
    FStoredIndex.emplace(Stored.File.FileName, &Stored);
}

void TScanPipeline::Found(TTarget &ATarget, TEngineFile AFile) {
  ATarget.Found = true;
  ATarget.File = std::move(AFile);
  auto Stored = FStoredIndex.find(ATarget.File.FileName);
  ATarget.Stored = Stored != FStoredIndex.end() ? Stored->second : nullptr;
}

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
  size_t Found = 0;
  uint64_t Shown = MonotonicNanoseconds();
  Folder.SetFileCheck([this](int ADirFd, const char *AName, const struct stat &AStat) {
    if (Cancelled())
      return 0;
    // A small engine read whole by its check gets its digest here, and is
    // not opened again for it.
    std::string Content;
    const int Check = TFolderData::CheckFile(ADirFd, AName, AStat, &Content);
    if (!Content.empty()) {
      std::string Digest = DigestOfContent(Content);
      std::lock_guard<std::mutex> Guard(FSmallDigestsLock);
      FSmallDigests[{uint64_t(AStat.st_dev), uint64_t(AStat.st_ino)}] = std::move(Digest);
    }
    return Check;
  });
  Folder.SetFileFilter([&](int, const char *, const struct stat &AStat, int ACheck) {
    bool Windows = false;
    if (Cancelled() || !FData.TakeFile(AStat, ACheck, &Windows))
      return false;
    if (Windows)
      FWindowsWithoutExtension.emplace(AStat.st_dev, AStat.st_ino);
    // A tree of a hundred thousand files takes a while: say how far it got.
    if ((++Found & 255) == 0 && MonotonicNanoseconds() - Shown > 100000000) {
      Shown = MonotonicNanoseconds();
      Report(Event(TScanEventKind::ekListing, TScanStage::ssList, Found));
    }
    return true;
  });
  Folder.Read();
  if (Cancelled())
    return;
  TScanExclusions Exclusions = FExclusions;
  Exclusions.AddIgnoreFile(FRootDirectory);
  std::vector<TEngineFile> New;
  for (const TFileItem &Item : Folder.Files()) {
    TFileName FileName = FRootDirectory + Item.Name;
    if (!IsAcceptedFileName(FileName) || (!Exclusions.Empty() && Exclusions.Excludes(Item.Name)))
      continue;
    auto [Listing, Added] = Target(FileName);
    TEngineFile File{FileName,
                     Item.DateTime,
                     Item.Size,
                     {Item.Device, Item.Inode, Item.Size, Item.ModifiedNs, Item.ChangedNs}};
    if (Added)
      New.push_back(File);
    this->Found(*Listing, std::move(File));
  }
  // What was below the root and is no more: catalogued or stored.
  for (const TTarget &Item : FTargets)
    if (!Item.Found && Item.Probe.FileName.starts_with(FRootDirectory))
      FGone.push_back(Item.Probe.FileName);
  for (const TStoredEngine &Stored : FStored)
    if (FIndex.count(Stored.File.FileName) == 0)
      FGone.push_back(Stored.File.FileName);
  if (FStore != nullptr && !FGone.empty())
    FStore->Remove(FGone);
  ReportListed(std::move(New));
}

void TScanPipeline::ReportListed(std::vector<TEngineFile> AFiles) const {
  // In parts, so that whoever takes them over on a window's thread never
  // holds that thread for long.
  constexpr size_t Part = 500;
  const size_t Total = AFiles.size();
  size_t Done = 0;
  do {
    TScanEvent Listed = Event(TScanEventKind::ekListed, TScanStage::ssList);
    const size_t End = std::min(Total, Done + Part);
    Listed.Files.assign(std::make_move_iterator(AFiles.begin() + ptrdiff_t(Done)),
                        std::make_move_iterator(AFiles.begin() + ptrdiff_t(End)));
    Listed.Done = Done = End;
    Listed.Total = Total;
    Report(std::move(Listed));
  } while (Done < Total);
}

void TScanPipeline::ListEngines() {
  Report(Event(TScanEventKind::ekStage, TScanStage::ssList));
  std::vector<TEngineFile> New;
  for (const TFileName &FileName : *FEngines) {
    struct stat St;
    // One that has gone meanwhile is not scanned; the next scan of its root
    // drops it.
    if (stat(FileName.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
      continue;
    auto [Listing, Added] = Target(FileName);
    TEngineFile File{FileName,
                     DateTimeFromUnixLocal(St.st_mtime),
                     uint64_t(St.st_size),
                     {uint64_t(St.st_dev), uint64_t(St.st_ino), uint64_t(St.st_size),
                      NanosecondsOf(St.st_mtim), NanosecondsOf(St.st_ctim)}};
    if (Added)
      New.push_back(File);
    Found(*Listing, std::move(File));
  }
  ReportListed(std::move(New));
}

void TScanPipeline::ReadExeInfo() {
  std::vector<size_t> Found;
  for (size_t I = 0; I < FTargets.size(); ++I)
    if (FTargets[I].Found)
      Found.push_back(I);
  const size_t Total = Found.size();
  Report(Event(TScanEventKind::ekStage, TScanStage::ssExeInfo, 0, Total));
  // The files are read on every processor, a block at a time, and reported
  // in order as each block is done; a cancel waits for one block at most.
  struct TRead {
    TFileName FileName;
    TEngineData Data;
    bool MaybeWindows = false;
    bool ReadDigest = true;
    std::string Digest;
    TExeInfo Info;
    std::exception_ptr Error;
  };
  // Without a store the digest only finds copies, and a copy has the size
  // of its original: a file whose size no other engine has is not read. A
  // listing of engines of many megabytes each reads nearly nothing.
  std::unordered_map<uint64_t, size_t> Sizes;
  if (FStore == nullptr)
    for (const size_t I : Found)
      ++Sizes[FTargets[I].File.Identity.Size];
  constexpr size_t Block = 256;
  size_t Done = 0;
  for (size_t First = 0; First < Total && !Cancelled(); First += Block) {
    std::vector<TRead> Reads(std::min(Block, Total - First));
    for (size_t K = 0; K < Reads.size(); ++K) {
      const TTarget &Item = FTargets[Found[First + K]];
      TRead &Read = Reads[K];
      Read.FileName = Item.Probe.FileName;
      // The folder data is worked out here: it caches what it walks.
      Read.Data = FData.Below(FolderOf(Read.FileName));
      // Of the engines a listing found, only those named ".exe" and those it
      // saw a Windows program's headers in can be Windows programs.
      const TFileIdentity &Identity = Item.File.Identity;
      Read.MaybeWindows = FEngines || HasExeExtension(Read.FileName) ||
                          FWindowsWithoutExtension.count({Identity.Device, Identity.Inode}) != 0;
      // The content is read for its digest only when the file is new or
      // changed since the stored record.
      if (Item.Stored != nullptr && Item.Stored->File.Identity == Identity)
        Read.Digest = Item.Stored->ExeInfo.Digest;
      else if (const auto Small = FSmallDigests.find({Identity.Device, Identity.Inode});
               Small != FSmallDigests.end())
        Read.Digest = Small->second;
      Read.ReadDigest = FStore != nullptr || Sizes[Identity.Size] > 1;
    }
    ForEachIndex(Reads.size(), 0, [&](size_t K) {
      TRead &Read = Reads[K];
      if (Cancelled())
        return;
      try {
        Read.Info = ExeInfoOf(Read.FileName, Read.Data, Read.MaybeWindows, std::move(Read.Digest),
                              Read.ReadDigest);
      } catch (...) {
        Read.Error = std::current_exception();
      }
    });
    for (size_t K = 0; K < Reads.size() && !Cancelled(); ++K) {
      if (Reads[K].Error)
        std::rethrow_exception(Reads[K].Error);
      const size_t I = Found[First + K];
      TTarget &Item = FTargets[I];
      TScanEvent Read = Event(TScanEventKind::ekExeInfo, TScanStage::ssExeInfo, ++Done, Total);
      Read.Index = I;
      Read.FileName = Item.Probe.FileName;
      Item.ExeInfo = std::move(Reads[K].Info);
      Item.ToProbe = FReprobe || FEngines || !Unchanged(Item);
      Read.ExeInfo = Item.ExeInfo;
      Read.Change = ChangeOf(Item, nullptr);
      Report(std::move(Read));
      // What is remembered holds whatever comes next: a No to the probe, a
      // cancel, another stage.
      if (!Item.ToProbe && FStore != nullptr)
        TakeStored(I);
    }
  }
}

bool TScanPipeline::Unchanged(const TTarget &ATarget) const {
  return Remembered(ATarget) && Settled(*ATarget.Stored);
}

bool TScanPipeline::Remembered(const TTarget &ATarget) {
  const TStoredEngine *Stored = ATarget.Stored;
  if (Stored == nullptr || !Stored->Probe || Stored->File.Identity != ATarget.File.Identity)
    return false;
  // All of the exe information counts: a record remembered before its kind
  // was read is probed once more, and so remembered with it. A record stored
  // before digests were kept has none: the same file is the same engine.
  TExeInfo Remembered = Stored->ExeInfo;
  if (Remembered.Digest.empty())
    Remembered.Digest = ATarget.ExeInfo.Digest;
  return Remembered == ATarget.ExeInfo;
}

bool TScanPipeline::Settled(const TStoredEngine &AStored) {
  // A failure is not final at once: an engine that crashed may have crashed
  // at random, and one that stayed silent may have been starved by a busy
  // machine. The same failure of the same file twice in a row is its
  // verdict, kept until the file changes or the user asks for a new probe;
  // a scan of a large collection does not start its dead engines every
  // time. An engine that could not start at all is tried every time: Wine or
  // its interpreter may have been installed since, and trying costs nothing.
  const std::string &Status = AStored.Probe->Status;
  if (Status.starts_with(StatusOK))
    return true;
  return AStored.Failures >= 2 && !Status.starts_with(StatusCannotStart);
}

uint32_t TScanPipeline::FailuresAfter(const TTarget &ATarget, const TProbeResult &AResult) {
  if (AResult.Status.starts_with(StatusOK))
    return 0;
  const TStoredEngine *Stored = ATarget.Stored;
  const bool Again = Stored != nullptr && Stored->Probe &&
                     Stored->Probe->Status == AResult.Status &&
                     Stored->File.Identity == ATarget.File.Identity;
  return Again ? std::max<uint32_t>(Stored->Failures, 1) + 1 : 1;
}

TEngineChange TScanPipeline::ChangeOf(const TTarget &ATarget, const TProbeResult *AProbe) {
  const TStoredEngine *Stored = ATarget.Stored;
  if (Stored == nullptr)
    return {TChangeKind::ckNew, {}};
  std::vector<std::string> What;
  const TExeInfo &Was = Stored->ExeInfo, &Is = ATarget.ExeInfo;
  // A file touched or copied anew is the same engine while its bytes are.
  if (!Was.Digest.empty() && !Is.Digest.empty() ? Was.Digest != Is.Digest
                                                : Stored->File.Identity.Size != ATarget.File.Size)
    What.emplace_back("file");
  if (Was.Version != Is.Version || Was.Kind != Is.Kind)
    What.emplace_back("version");
  const TProbeResult *Before = Stored->Probe ? &*Stored->Probe : nullptr;
  // The name as the record shows it: the product's, else the one the
  // engine gave, which a probe that did not reach it leaves as it was.
  auto NameOf = [](const TExeInfo &AInfo, const TProbeResult *AResult,
                   const TProbeResult *AEarlier) -> std::string {
    if (!AInfo.Name.empty())
      return AInfo.Name;
    if (AResult != nullptr && AResult->Name)
      return *AResult->Name;
    return AEarlier != nullptr && AEarlier->Name ? *AEarlier->Name : "";
  };
  if (NameOf(Was, Before, nullptr) != NameOf(Is, AProbe, Before))
    What.emplace_back("name");
  if (AProbe != nullptr && Before != nullptr) {
    if (AProbe->SupportedProtocols != Before->SupportedProtocols)
      What.emplace_back("protocols");
    if (AProbe->Options && Before->Options && *AProbe->Options != *Before->Options)
      What.emplace_back("options");
    if (AProbe->Status != Before->Status)
      What.emplace_back("status");
  }
  if (What.empty())
    return {};
  return {TChangeKind::ckChanged, std::move(What)};
}

bool TScanPipeline::ConfirmProbe() {
  FToProbe.clear();
  for (size_t I = 0; I < FTargets.size(); ++I)
    if (FTargets[I].Found && FTargets[I].ToProbe)
      FToProbe.push_back(I);
  if (!FOnConfirmProbe || FToProbe.empty())
    return true;
  std::vector<TFileName> Engines;
  Engines.reserve(FToProbe.size());
  for (size_t Index : FToProbe)
    Engines.push_back(FTargets[Index].Probe.FileName);
  // The answer may take long; a cancel meanwhile wins over a late yes.
  FProbeDeclined = !FOnConfirmProbe(Engines) || Cancelled();
  return !FProbeDeclined;
}

TScanEvent TScanPipeline::StoredEvent(size_t AIndex, TScanStage AStage) const {
  const TTarget &Item = FTargets[AIndex];
  TScanEvent Stored = Event(TScanEventKind::ekStored, AStage);
  Stored.Index = AIndex;
  Stored.FileName = Item.Probe.FileName;
  Stored.Probe = *Item.Stored->Probe;
  Stored.Probe.LogFileName =
      FRestoreTrafficLogs ? RestoreTrafficLog(*FStore, Item.Probe) : std::string();
  Stored.Change = ChangeOf(Item, &Stored.Probe);
  return Stored;
}

void TScanPipeline::TakeStored(size_t AIndex) {
  const TTarget &Item = FTargets[AIndex];
  TScanEvent Stored = StoredEvent(AIndex, TScanStage::ssExeInfo);
  // A record stored before digests were kept gets the one just read.
  if (Item.Stored->ExeInfo.Digest != Item.ExeInfo.Digest) {
    TStoredEngine Record = *Item.Stored;
    Record.ExeInfo = Item.ExeInfo;
    try {
      FStore->Save(Record);
    } catch (const std::exception &E) {
      LogMessage(E.what(), TMessageLevel::mlWarning);
    }
  }
  Report(std::move(Stored));
}

std::string TScanPipeline::RestoreTrafficLog(const TCatalogueStore &AStore,
                                             const TProbeTarget &ATarget) {
  const std::string FileName =
      ATarget.LogFileName.empty() ? DefaultLogFileName(ATarget.FileName) : ATarget.LogFileName;
  struct stat St;
  if (stat(FileName.c_str(), &St) == 0)
    return FileName; // this run's own, or one restored before
  const std::string Text = AStore.TrafficLog(ATarget.FileName);
  if (Text.empty())
    return {};
  std::ofstream Out(FileName, std::ios::binary);
  Out.write(Text.data(), std::streamsize(Text.size()));
  return Out.flush() ? FileName : std::string();
}

void TScanPipeline::Remember(const TTarget &ATarget, const TProbeResult &AResult) const {
  TStoredEngine Stored;
  Stored.File = ATarget.File;
  Stored.ExeInfo = ATarget.ExeInfo;
  Stored.Probe = AResult;
  Stored.Probe->LogFileName.clear();
  Stored.ProbedAt = TDateTimeLogger::Now();
  Stored.Failures = FailuresAfter(ATarget, AResult);
  std::string Log;
  if (!AResult.LogFileName.empty())
    TFile::ReadAll(AResult.LogFileName, Log);
  FBatch->Add(std::move(Stored), std::move(Log));
}

void TScanPipeline::Probe() {
  Report(Event(TScanEventKind::ekStage, TScanStage::ssProbe, 0, FToProbe.size()));
  std::vector<TProbeTarget> Targets;
  Targets.reserve(FToProbe.size());
  for (size_t Index : FToProbe)
    Targets.push_back(FTargets[Index].Probe);
  FPass.SetTargets(std::move(Targets));
  // Which probes ended, to tell those a cancel kept from starting.
  std::mutex EndedLock;
  std::vector<bool> Ended(FToProbe.size());
  FPass.SetOnProgress([this, &EndedLock, &Ended](const TProbeEvent &AEvent) {
    const size_t Index = FToProbe[AEvent.Index];
    if (!AEvent.Started) {
      std::lock_guard Guard(EndedLock);
      Ended[AEvent.Index] = true;
    }
    // A probe cut short says nothing about the engine: one remembered from
    // an earlier scan of the same file is shown as it was remembered.
    if (!AEvent.Started && AEvent.Interrupted && FStore != nullptr && Remembered(FTargets[Index])) {
      Report(StoredEvent(Index, TScanStage::ssProbe));
      return;
    }
    TScanEvent Probed =
        Event(AEvent.Started ? TScanEventKind::ekProbeStarted : TScanEventKind::ekProbed,
              TScanStage::ssProbe, AEvent.Finished, AEvent.Total);
    Probed.Index = Index;
    Probed.FileName = FTargets[Index].Probe.FileName;
    Probed.Interrupted = AEvent.Interrupted;
    if (!AEvent.Started) {
      Probed.Probe = AEvent.Result;
      Probed.Change = ChangeOf(FTargets[Index], AEvent.Interrupted ? nullptr : &AEvent.Result);
      // A probe cut short says nothing about the engine; the next scan
      // probes it again.
      if (FBatch && !AEvent.Interrupted)
        Remember(FTargets[Index], AEvent.Result);
    }
    Report(std::move(Probed));
  });
  // The probe stage goes on once Wine is ready.
  FPass.SetOnPrepareWine([this](size_t AEngines, bool AReady) {
    Report(AReady ? Event(TScanEventKind::ekStage, TScanStage::ssProbe, 0, FToProbe.size())
                  : Event(TScanEventKind::ekStage, TScanStage::ssWine, 0, AEngines));
  });
  if (FStore != nullptr)
    FBatch = std::make_unique<TStoreBatch>(*FStore);
  FPass.Run();
  // Everything probed is in the store before the scan says it has ended.
  FBatch.reset();
  for (size_t At = 0; At < FToProbe.size(); ++At)
    if (!Ended[At] && FStore != nullptr && Remembered(FTargets[FToProbe[At]]))
      Report(StoredEvent(FToProbe[At], TScanStage::ssProbe));
}

} // namespace rw
