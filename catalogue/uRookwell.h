// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue: every engine executable found below the engine root folder,
// in the order in which scans found them. A scan pipeline (TScanPipeline)
// lists, reads and probes them; the catalogue takes over what it found.
#pragma once

#include "catalogue/uEngine.h"
#include "services/uDIniFile.h"

#include <functional>
#include <memory>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace rw {

// False when the path ends with the name of an adapter or installer that is
// never an engine.
bool IsAcceptedFileName(const TFileName &AFileName);

struct TScanEvent;
class TCatalogueStore;
struct TStoredEngine;

class TRookwell {
public:
  TRookwell();
  ~TRookwell();
  TRookwell(const TRookwell &) = delete;
  TRookwell &operator=(const TRookwell &) = delete;

  const std::vector<std::unique_ptr<TEngine>> &Engines() const { return FEngines; }
  const std::string &RootDirectory() const { return FRootDirectory; }
  void SetRootDirectory(const std::string &AValue) { FRootDirectory = AValue; }

  // AFolder made absolute, with its trailing separator, as a scan lists
  // it; raises when it is empty.
  static std::string AbsoluteRoot(const std::string &AFolder);

  // True when some record has exactly this file name.
  bool FindEngine(const TFileName &AFileName) const;
  // That record, or null.
  TEngine *EngineOf(const TFileName &AFileName) const;

  // What each record's probe starts from.
  std::vector<TProbeTarget> ProbeTargets() const;
  // Takes over what a scan found: appends the listed files, gives a record
  // its version information or its probe result, drops the gone ones.
  void TakeOver(const TScanEvent &AEvent);
  // Appends the records AStore remembers below the root folder (all of
  // them when no root is set) that are not catalogued yet, in path order,
  // each with its version information and what its last probe learned.
  void TakeOverStored(const TCatalogueStore &AStore);
  // Appends these remembered records, in their order, as above.
  void TakeOver(const std::vector<TStoredEngine> &AStored);

  // Loads (ASave false) or stores (ASave true) the root folder in the
  // settings (section "Engines", key "RootDirectory"). The fronts call it:
  // a root named for one run is not remembered.
  void RWRootDirectory(TDIniFile &ASettings, bool ASave);

private:
  // The new record, or null when the file is excluded or catalogued.
  TEngine *AddEngine(const TEngineFile &AFile);
  // Gives the record its version information, and its copies and itself
  // their marks.
  void TakeOverExeInfo(TEngine &AEngine, const TExeInfo &AInfo);
  // Takes the record out of the group of its digest.
  void LeaveCopies(const std::string &ADigest, const TFileName &AFileName);
  void RemoveEngines(const std::vector<TFileName> &AFileNames);

  std::vector<std::unique_ptr<TEngine>> FEngines;
  std::string FRootDirectory;
  // The records by file name: a scan of thousands of engines must not
  // compare each new path with every record.
  std::unordered_map<std::string, TEngine *> FFileNames;
  // The paths of the engines by the digest of their executables, in the
  // order the catalogue took them.
  std::unordered_map<std::string, std::shared_ptr<std::set<TFileName>>> FCopies;
};

} // namespace rw
