// SPDX-License-Identifier: GPL-3.0-or-later
// The whole scan of an engine root folder, in stages: list the engine
// executables below it, read their version information and data sizes, and
// probe them. The pipeline works on values and never writes a record: each
// finding reaches its owner as an event, which the catalogue takes over
// (TRookwell::TakeOver) on the thread that owns it. A window can so show the
// catalogue while the whole scan runs on another thread.
#pragma once

#include "catalogue/uCatalogueStore.h"
#include "catalogue/uEngine.h"
#include "catalogue/uFolderData.h"
#include "catalogue/uProbePass.h"
#include "catalogue/uScanEvent.h"
#include "catalogue/uScanExclusions.h"
#include "catalogue/uStoreBatch.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace rw {

class TRookwell;

class TScanPipeline {
public:
  using TOnEvent = std::function<void(const TScanEvent &AEvent)>;
  // Answers whether the engines AEngines may be started; false skips the probe.
  using TOnConfirmProbe = std::function<bool(const std::vector<TFileName> &AEngines)>;

  // Takes the root folder and the records that ACatalogue holds now; raises
  // when no root folder is set.
  explicit TScanPipeline(const TRookwell &ACatalogue);

  // The root folder the scan lists: absolute, with its trailing separator.
  const std::string &RootDirectory() const { return FRootDirectory; }
  // The stage after which the scan ends; by default the probe.
  void SetLastStage(TScanStage AValue) { FLastStage = AValue; }
  // How many probes run at once; 0 takes the probe pass's default.
  void SetJobs(unsigned AValue) { FPass.SetJobs(AValue); }
  unsigned Jobs() const { return FPass.Jobs(); }
  // Called on the thread that runs the scan, and during the probe stage
  // from the pass's workers, one call at a time.
  void SetOnEvent(TOnEvent AValue) { FOnEvent = std::move(AValue); }
  // Called on the thread that runs the scan before the probe stage, with
  // every engine the probe would start (not when there is none); false ends
  // the scan without starting any. Unset, the probe starts unasked.
  void SetOnConfirmProbe(TOnConfirmProbe AValue) { FOnConfirmProbe = std::move(AValue); }
  // True when the question above was answered with false, or the scan was
  // cancelled while it was asked: no engine was started.
  bool ProbeDeclined() const { return FProbeDeclined; }

  // The remembered catalogue. An engine whose file and data are unchanged
  // since its stored probe takes that probe over instead of being started;
  // every probe is stored as soon as it ends, and the records of engines
  // gone from below the root are dropped. Null: nothing is remembered, and
  // every engine is probed.
  void SetStore(TCatalogueStore *AValue) { FStore = AValue; }
  // Probes every engine, changed or not.
  void SetReprobe(bool AValue) { FReprobe = AValue; }
  // Whether an engine taken over from the store gets its stored traffic log
  // back as a file now (the default), or keeps it in the store until it is
  // asked for (RestoreTrafficLog); a warm scan of many engines that does not
  // show their logs need not write them all.
  void SetRestoreTrafficLogs(bool AValue) { FRestoreTrafficLogs = AValue; }
  // Scans only these engines, in this order, and probes them even when they
  // are unchanged; the root is not listed and nothing is dropped.
  void SetEngines(std::vector<TFileName> AValue);
  // What the listing passes over besides the built-in exclusions; the
  // root's ignore file adds its own.
  void SetExclusions(TScanExclusions AValue) { FExclusions = std::move(AValue); }

  // Runs the stages and returns when they are done or the scan was
  // cancelled. An error ends the scan and is raised here.
  void Run();
  // Asks a running scan to stop after the engine at hand; running probes
  // skip their remaining steps and close their engines. Safe from any
  // thread, also before Run.
  void Cancel() { FPass.Cancel(); }
  bool Cancelled() const { return FPass.Cancelled(); }

  // The traffic log of ATarget's stored probe, written to the target's log
  // file (its engine's own when it has none) unless that file exists;
  // returns the file's name, or "" when there is no log to show.
  static std::string RestoreTrafficLog(const TCatalogueStore &AStore, const TProbeTarget &ATarget);

private:
  // A record of the scan, in catalogue order.
  struct TTarget {
    TProbeTarget Probe;
    bool Found = false; // this scan found its file
    TEngineFile File;
    TExeInfo ExeInfo;
    const TStoredEngine *Stored = nullptr;
    bool ToProbe = false;
  };

  void LoadStored();
  void List();
  void ListEngines();
  // The target of this path, added at the end when it is new; true when new.
  std::pair<TTarget *, bool> Target(const TFileName &AFileName);
  void Found(TTarget &ATarget, TEngineFile AFile);
  void ReadExeInfo();
  bool Unchanged(const TTarget &ATarget) const;
  // Whether the store remembers a probe of ATarget's file as it is now.
  static bool Remembered(const TTarget &ATarget);
  // Whether a stored record's verdict stands for a file that has not
  // changed, or the engine must be probed again.
  static bool Settled(const TStoredEngine &AStored);
  // The record's count of failures in a row once AResult is taken.
  static uint32_t FailuresAfter(const TTarget &ATarget, const TProbeResult &AResult);
  void DropGone();
  // What changed in ATarget since its stored record; AProbe: the probe's
  // result, or null when the engine was not probed.
  static TEngineChange ChangeOf(const TTarget &ATarget, const TProbeResult *AProbe);
  bool ConfirmProbe();
  // The stored probe of the record AIndex, as an ekStored event of AStage.
  TScanEvent StoredEvent(size_t AIndex, TScanStage AStage) const;
  // Reports the stored probe of the unchanged record AIndex (ekStored).
  void TakeStored(size_t AIndex);
  void Probe();
  // Queues the probe's result for the store's next batch.
  void Remember(const TTarget &ATarget, const TProbeResult &AResult) const;
  void ReportListed(std::vector<TEngineFile> AFiles) const;
  void Report(TScanEvent AEvent) const;

  std::string FRootDirectory;
  TScanStage FLastStage = TScanStage::ssProbe;
  std::vector<TTarget> FTargets;
  std::unordered_map<std::string, size_t> FIndex; // of FTargets, by path
  std::optional<std::vector<TFileName>> FEngines;
  TCatalogueStore *FStore = nullptr;
  // The probe stage's writes to FStore.
  std::unique_ptr<TStoreBatch> FBatch;
  std::vector<TStoredEngine> FStored;
  std::unordered_map<std::string, const TStoredEngine *> FStoredIndex;
  // The data below each folder of the listing, for the version reading.
  TFolderData FData;
  // The listing's Windows programs without ".exe", by device and inode.
  std::set<std::pair<uint64_t, uint64_t>> FWindowsWithoutExtension;
  // The digests of the small engines the listing's checks read whole, by
  // device and inode; filled on several threads at once.
  std::map<std::pair<uint64_t, uint64_t>, std::string> FSmallDigests;
  std::mutex FSmallDigestsLock;
  bool FReprobe = false;
  bool FRestoreTrafficLogs = true;
  TScanExclusions FExclusions;
  std::vector<TFileName> FGone;
  std::vector<size_t> FToProbe; // indexes into FTargets, in pass order
  TProbePass FPass;
  TOnEvent FOnEvent;
  TOnConfirmProbe FOnConfirmProbe;
  bool FProbeDeclined = false;
};

} // namespace rw
