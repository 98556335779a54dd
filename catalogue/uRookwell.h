// The catalogue: every engine executable found below the engine root folder,
// in the order in which scans found them.
#pragma once

#include "catalogue/uEngine.h"
#include "services/uDIniFile.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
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
  // ASettings keeps the root folder across runs (section "Engines", key
  // "RootDirectory"); null keeps nothing.
  explicit TRookwell(TDIniFile *ASettings = nullptr);
  // Writes the root folder to the settings, then frees the records.
  ~TRookwell();
  TRookwell(const TRookwell &) = delete;
  TRookwell &operator=(const TRookwell &) = delete;

  const std::vector<std::unique_ptr<TEngine>> &Engines() const { return FEngines; }
  const std::string &RootDirectory() const { return FRootDirectory; }
  void SetRootDirectory(const std::string &AValue) { FRootDirectory = AValue; }

  // Appends a record for every engine executable below the root folder that
  // is not catalogued yet (the list stage of a TScanPipeline).
  void ScanDirectory();
  // True when some record has exactly this file name.
  bool FindEngine(const TFileName &AFileName) const;
  // Reads the version information and data size of every record.
  void UpdateExeInfo();
  // Probes every record in list order; AOnProgress, when set, hears of each
  // record before its probe (index, count, record).
  using TProbeProgress = std::function<void(size_t AIndex, size_t ACount, const TEngine &AEngine)>;
  void UpdateTryProtocol(const TProbeProgress &AOnProgress = nullptr);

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

  // Loads (ASave false) or stores (ASave true) the root folder.
  void RWRootDirectory(bool ASave);

private:
  // The new record, or null when the file is excluded or catalogued.
  TEngine *AddEngine(const TFileName &AFileName, TDateTime AFileDateTime, uint64_t AFileSize);
  void RemoveEngines(const std::vector<TFileName> &AFileNames);

  std::vector<std::unique_ptr<TEngine>> FEngines;
  std::string FRootDirectory;
  TDIniFile *FSettings = nullptr;
  // The file names of FEngines: a scan of thousands of engines must not
  // compare each new path with every record.
  std::unordered_set<std::string> FFileNames;
};

} // namespace rw
