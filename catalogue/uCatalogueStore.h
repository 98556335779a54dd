// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered catalogue: every record a scan found, with what its probe
// learned and the identity of its file and data, in one SQLite database. The
// window and rookwell-cli may use the same file at the same time: the
// database runs in WAL mode, waits for the other's writes, and every record
// is written in a transaction of its own (or with its batch), so neither
// loses the other's results and an interrupted scan keeps what it probed.
#pragma once

#include "catalogue/uEngine.h"
#include "catalogue/uProbe.h"
#include "services/uDateTime.h"
#include "services/uExceptions.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace rw {

// One record as the database keeps it.
struct TStoredEngine {
  TEngineFile File;
  TExeInfo ExeInfo;
  // What the last probe learned, every field set that it reached; none when
  // the engine has not been probed since its file or data last changed.
  std::optional<TProbeResult> Probe;
  // When that probe ended; 0 without one.
  TDateTime ProbedAt = 0;
  // How many probes of this file in a row ended in the same failure: 0
  // after a probe whose Status was OK.
  uint32_t Failures = 0;
};

// The database cannot be used: damaged, not a database, or written by a
// newer version of the program. The message says which, and what to do.
class ECatalogueStoreError : public Exception {
public:
  using Exception::Exception;
};

class TCatalogueStore {
public:
  // $XDG_DATA_HOME/Rookwell/catalogue.sqlite
  static std::string DefaultFileName();

  // Opens the database, creating it (and its folder, mode 0700) when it is
  // missing and bringing an older schema up to date. Raises
  // ECatalogueStoreError when the file cannot be used.
  explicit TCatalogueStore(std::string AFileName = DefaultFileName());
  ~TCatalogueStore();
  TCatalogueStore(const TCatalogueStore &) = delete;
  TCatalogueStore &operator=(const TCatalogueStore &) = delete;

  const std::string &FileName() const { return FFileName; }

  // The records whose path begins with AFolder (every record when it is
  // empty), in the order in which they were first stored. Options come back
  // as the arguments they were, with kind, value, default, range and
  // captions.
  std::vector<TStoredEngine> Load(const std::string &AFolder = {}) const;
  // Writes the records over those of the same path, or adds them, in one
  // transaction.
  void Save(const std::vector<TStoredEngine> &AEngines);
  void Save(const TStoredEngine &AEngine) { Save(std::vector<TStoredEngine>{AEngine}); }
  // The same, with the traffic logs of those records' probes (path, text),
  // all in one transaction.
  void Save(const std::vector<TStoredEngine> &AEngines,
            const std::vector<std::pair<TFileName, std::string>> &ALogs);
  // Keeps the text of the traffic log of the record AFileName's last probe.
  void SaveTrafficLog(const TFileName &AFileName, const std::string &AText);
  // That text, or "" when none is kept.
  std::string TrafficLog(const TFileName &AFileName) const;
  // Drops the records (and their traffic logs) of these paths.
  void Remove(const std::vector<TFileName> &AFileNames);

  // Moves a database that cannot be used out of the way (with its -wal and
  // -shm files), to AFileName + ".damaged", so that a new one can be made;
  // returns where it went.
  static std::string SetAside(const std::string &AFileName);

  // The schema version this program writes.
  static int SchemaVersion();

private:
  class TStatements;

  void Open();
  void UseWriteAheadLog();
  void Close() noexcept;
  void CheckIntegrity();
  // Brings the schema up to SchemaVersion(), one step per transaction.
  void Migrate();
  int UserVersion();
  // Under FLock.
  void WriteLog(const TFileName &AFileName, const std::string &AText);

  std::string FFileName;
  sqlite3 *FDatabase = nullptr;
  // Prepared once, reused by every call.
  std::unique_ptr<TStatements> FStatements;
  // One connection serves the scan's threads, one statement at a time.
  mutable std::mutex FLock;
};

} // namespace rw
