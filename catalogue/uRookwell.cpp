// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uRookwell.h"

#include "catalogue/uCatalogueStore.h"
#include "catalogue/uScanEvent.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

namespace rw {

bool IsAcceptedFileName(const TFileName &AFileName) {
  // A plain suffix test: "mysetup.exe" is an installer as much as "setup.exe".
  // Linux engines rarely carry ".exe", so the names without it count too.
  static const std::string_view Excluded[] = {"wb2uci.exe", "uci2wb.exe",  "polyglot.exe",
                                              "setup.exe",  "install.exe", "N3D.exe"};
  // Cutting four characters removes ".exe", so every entry of the table must end in it.
  // "/opt/mypolyglot" is refused through "polyglot". The comparison is case-sensitive.
  for (std::string_view Name : Excluded) {
    if (AFileName.ends_with(Name) || AFileName.ends_with(Name.substr(0, Name.size() - 4)))
      return false;
  }
  return true;
}

std::string TRookwell::AbsoluteRoot(const std::string &AFolder) {
  if (AFolder.empty())
    throw Exception("Please set engine root directory first.");
  return WithTrailingSeparator(AbsolutePath(AFolder));
}

TRookwell::TRookwell() = default;
TRookwell::~TRookwell() = default;

void TRookwell::RWRootDirectory(TDIniFile &ASettings, bool ASave) {
  ASettings.RWString("Engines", "RootDirectory", FRootDirectory, ASave);
}

bool TRookwell::FindEngine(const TFileName &AFileName) const {
  return FFileNames.count(AFileName) != 0;
}

TEngine *TRookwell::EngineOf(const TFileName &AFileName) const {
  // find is used because operator[] would insert a null record for an unknown name, which
  // FindEngine would then report as catalogued.
  const auto Found = FFileNames.find(AFileName);
  return Found == FFileNames.end() ? nullptr : Found->second;
}

TEngine *TRookwell::AddEngine(const TEngineFile &AFile) {
  if (!IsAcceptedFileName(AFile.FileName))
    return nullptr;
  if (FindEngine(AFile.FileName))
    return nullptr;
  auto Engine = std::make_unique<TEngine>();
  Engine->SetFile(AFile);
  // Room first, so that the push below cannot fail after the name is in.
  if (FEngines.size() == FEngines.capacity())
    FEngines.reserve(std::max<size_t>(16, FEngines.size() * 2));
  // The map points at the engine itself, which stays in place when its unique_ptr is moved or
  // FEngines grows. The pointer is valid until RemoveEngines destroys the engine.
  FFileNames.emplace(AFile.FileName, Engine.get());
  FEngines.push_back(std::move(Engine));
  return FEngines.back().get();
}

void TRookwell::TakeOverExeInfo(TEngine &AEngine, const TExeInfo &AInfo) {
  // This must be a copy taken first: TakeOver replaces the information, and the old digest is the
  // only key to the group to be left.
  const std::string Was = AEngine.ExeInfo().Digest;
  AEngine.TakeOver(AInfo);
  // With the same digest the record is already in the right group, or in none when both are empty.
  if (Was == AInfo.Digest)
    return;
  if (!Was.empty())
    LeaveCopies(Was, AEngine.FileName());
  // A record whose new digest is empty ends here without a group, so the old one must not stay
  // attached.
  AEngine.SetCopies(nullptr);
  if (AInfo.Digest.empty())
    return;
  // Every engine of a group reads the group's first path from the one set
  // they share: joining or leaving it marks them all at once.
  std::shared_ptr<std::set<TFileName>> &Group = FCopies[AInfo.Digest];
  // operator[] has just made a null entry if this is the first engine with the digest.
  if (!Group)
    Group = std::make_shared<std::set<TFileName>>();
  Group->insert(AEngine.FileName());
  AEngine.SetCopies(Group);
}

void TRookwell::LeaveCopies(const std::string &ADigest, const TFileName &AFileName) {
  const auto Group = FCopies.find(ADigest);
  if (Group == FCopies.end())
    return;
  // The set is shared, so the engines left in the group see the path go at once. The map drops a
  // group with its last path and keeps no digest that no engine has.
  Group->second->erase(AFileName);
  if (Group->second->empty())
    FCopies.erase(Group);
}

void TRookwell::RemoveEngines(const std::vector<TFileName> &AFileNames) {
  std::unordered_set<std::string> Gone;
  for (const TFileName &FileName : AFileNames)
    if (TEngine *Engine = EngineOf(FileName)) {
      // The digest is a reference into the engine, which is still alive here: the engines are
      // destroyed only by the erase_if below. A name given twice is not found the second time.
      if (const std::string &Digest = Engine->ExeInfo().Digest; !Digest.empty())
        LeaveCopies(Digest, FileName);
      FFileNames.erase(FileName);
      Gone.insert(FileName);
    }
  // One pass removes them all and keeps the order of the rest, but rows move up: an index taken
  // earlier may now mean another engine.
  std::erase_if(FEngines, [&Gone](const std::unique_ptr<TEngine> &AEngine) {
    return Gone.count(AEngine->FileName()) != 0;
  });
}

// An empty root is passed on as an empty string, since AbsoluteRoot would raise on it.
void TRookwell::TakeOverStored(const TCatalogueStore &AStore) {
  std::vector<TStoredEngine> Records =
      AStore.Load(FRootDirectory.empty() ? std::string() : AbsoluteRoot(FRootDirectory));
  // In path order, as a listing of the folders would give them.
  std::sort(Records.begin(), Records.end(), [](const TStoredEngine &A, const TStoredEngine &B) {
    return A.File.FileName < B.File.FileName;
  });
  TakeOver(Records);
}

void TRookwell::TakeOver(const std::vector<TStoredEngine> &AStored) {
  for (const TStoredEngine &Stored : AStored) {
    TEngine *Engine = AddEngine(Stored.File);
    // A file already catalogued keeps what its record holds; stored data does not overwrite it.
    if (Engine == nullptr)
      continue;
    TakeOverExeInfo(*Engine, Stored.ExeInfo);
    if (Stored.Probe)
      Engine->TakeOver(*Stored.Probe);
  }
}

std::vector<TProbeTarget> TRookwell::ProbeTargets() const {
  std::vector<TProbeTarget> Result;
  Result.reserve(FEngines.size());
  // The order is that of FEngines, so a target's position is also its record's row, the Index that
  // TakeOver expects in a scan event.
  for (const auto &Engine : FEngines)
    Result.push_back({Engine->FileName(), Engine->LogFileName()});
  return Result;
}

void TRookwell::TakeOver(const TScanEvent &AEvent) {
  if (AEvent.Kind == TScanEventKind::ekListed) {
    // AddEngine passes over excluded and known files, so listing a file again does no harm.
    for (const TEngineFile &File : AEvent.Files)
      AddEngine(File);
    return;
  }
  // Both list events are handled before the row check, as they carry Files and concern no single
  // record.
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
  if (AEvent.Kind == TScanEventKind::ekExeInfo) {
    TakeOverExeInfo(Engine, AEvent.ExeInfo);
    Engine.SetChange(AEvent.Change);
  } else if (AEvent.Kind == TScanEventKind::ekProbed || AEvent.Kind == TScanEventKind::ekStored) {
    Engine.TakeOver(AEvent.Probe);
    Engine.SetChange(AEvent.Change);
  }
}

} // namespace rw
