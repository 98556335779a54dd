// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uEngine.h"

#include "platform/uCodec.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uAppFolders.h"
#include "services/uFolder.h"

#include <algorithm>
#include <cstdio>

namespace rw {

// Keeps one engine's record current: its path, version information, merged probe results and
// traffic log. SetFileName derives the name and identifier from the path and drops the old log;
// both TakeOver overloads then lay newer facts over the record. FNamedByProbe, FLogFileName and
// FLogger tie these steps together, deciding which name stands and which log is open. Getters that
// return references fall back to static empty values, so they work before any probe.
std::vector<std::string> VariantNames(std::string_view AVariants) {
  std::vector<std::string> Result;
  while (!AVariants.empty()) {
    const size_t End = std::min(AVariants.find_first_of(";,"), AVariants.size());
    if (End > 0)
      Result.emplace_back(AVariants.substr(0, End));
    // A last name without a separator gives End equal to the size, so the step is capped there;
    // removing more would be undefined. "normal;chess960;" drops 7 characters, then 9, and ends
    // empty.
    AVariants.remove_prefix(std::min(End + 1, AVariants.size()));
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
  // Must follow SetFileName, which compares against the old path; assigned first, the paths would
  // match and the old name, identifier and log would stay.
  FFile = AFile;
}

TFileLogger &TEngine::Logger() {
  if (!FLogger) {
    FLogger = std::make_unique<TFileLogger>(
        FLogFileName.empty() ? DefaultLogFileName(FFile.FileName) : FLogFileName);
    // Remembered so that the same file is reopened after FLogger is reset.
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

void TEngine::TakeOver(const TExeInfo &AInfo) {
  FExeInfo = AInfo;
  // A product name says what the engine is called; without one, the name
  // it gave when it was probed still does.
  if (!AInfo.Name.empty() || !FNamedByProbe)
    FName = AInfo.Name;
}

uint64_t TEngine::GetDataSize(const std::string &AFolder) {
  return EngineDataOf(AFolder).Size;
}

void TEngine::TryProtocol(const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  // The probe appends to the same file, and holds it only while it runs.
  FLogger.reset();
  // TakeOver also adopts the log path the probe reports, so a later Logger() call opens that file.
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
    // Tests presence, not value: a reported Hash of 0 replaces an earlier 16, while a missing one
    // keeps the 16.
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
  // Options can be set before any probe; Probe() then holds a result with only these filled in.
  if (!FProbe)
    FProbe.emplace();
  FProbe->Options = std::move(AValue);
}

const std::string &TEngine::SameAs() const {
  static const std::string None;
  // The set is sorted, so its first path stands for the group: with /a/x and /b/x, only /b/x
  // reports /a/x.
  if (!FCopies || FCopies->empty() || *FCopies->begin() == FFile.FileName)
    return None;
  return *FCopies->begin();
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
