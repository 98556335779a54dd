// SPDX-License-Identifier: GPL-3.0-or-later
// One catalogued engine executable and what the program learns about it.
#pragma once

#include "catalogue/uEngineChange.h"
#include "catalogue/uExeInfo.h"
#include "catalogue/uProbe.h"
#include "catalogue/uTrafficLogName.h"
#include "services/uDateTime.h"
#include "services/uFileLogger.h"
#include "services/uMainTimer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

// Which file an engine executable is: a record whose file and data are
// unchanged since its probe need not be probed again.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  bool operator==(const TFileIdentity &) const = default;
};

// One engine executable as a listing found it.
struct TEngineFile {
  TFileName FileName;
  TDateTime DateTime = 0;
  uint64_t Size = 0;
  TFileIdentity Identity;
};

// The names in a list of variants as the probe keeps it ("normal;chess960;",
// or the engine's own "normal,crazyhouse"), in order, empty ones left out.
std::vector<std::string> VariantNames(std::string_view AVariants);

// One engine executable in the catalogue: its file, what its version
// information tells and what its probes learned, each kept as the value it
// came as; the getters read them.
class TEngine {
public:
  TEngine();
  ~TEngine();
  TEngine(const TEngine &) = delete;
  TEngine &operator=(const TEngine &) = delete;

  const TEngineFile &File() const { return FFile; }
  const TFileName &FileName() const { return FFile.FileName; }
  // Stores the path and derives the display name and the identifier from it;
  // the value it already has changes nothing.
  void SetFileName(const TFileName &AValue);
  // The path as SetFileName takes it, with the file's facts.
  void SetFile(const TEngineFile &AFile);
  TDateTime FileDateTime() const { return FFile.DateTime; }
  void SetFileDateTime(TDateTime AValue) { FFile.DateTime = AValue; }
  uint64_t FileSize() const { return FFile.Size; }
  void SetFileSize(uint64_t AValue) { FFile.Size = AValue; }

  const TExeInfo &ExeInfo() const { return FExeInfo; }
  // What the probes learned, each field from the last probe that reached
  // it; none before the first probe.
  const std::optional<TProbeResult> &Probe() const { return FProbe; }

  const std::string &Id() const { return FId; }
  const std::string &Name() const { return FName; }
  const std::string &Version() const { return FExeInfo.Version; }
  const std::string &Kind() const { return FExeInfo.Kind; }
  void SetKind(const std::string &AValue) { FExeInfo.Kind = AValue; }
  uint64_t DataSize() const { return FExeInfo.DataSize; }
  TSetOfEngineProtocol SupportedProtocols() const {
    return FProbe ? FProbe->SupportedProtocols : TSetOfEngineProtocol();
  }
  // The engine's options; none until a probe got past the engine's
  // readiness.
  const std::optional<TOptionValues> &Options() const;
  // The options as the user edited them.
  void SetOptions(TOptionValues AValue);
  TTimeSpan InitializationTime() const { return FProbe ? FProbe->InitializationTime : 0; }
  const std::string &Author() const { return Reached(&TProbeResult::Author); }
  const std::string &ProtocolError() const;
  uint32_t Hash() const { return Reached(&TProbeResult::Hash); }
  uint32_t Threads() const { return Reached(&TProbeResult::Threads); }
  uint64_t AllocatedMemory() const { return Reached(&TProbeResult::AllocatedMemory); }
  const std::string &Depth1Moves() const { return Reached(&TProbeResult::Depth1Moves); }
  uint64_t Depth1Nodes() const { return Reached(&TProbeResult::Depth1Nodes); }
  const std::string &Depth2Moves() const { return Reached(&TProbeResult::Depth2Moves); }
  uint64_t Depth2Nodes() const { return Reached(&TProbeResult::Depth2Nodes); }
  const std::string &Variants() const { return Reached(&TProbeResult::Variants); }
  const std::string &Features() const { return Reached(&TProbeResult::Features); }
  // StatusOK when the last probe found the engine answering and doing what
  // was asked; else why not, in one line; empty before any probe.
  const std::string &Status() const;

  // The path of the first engine (in path order) whose executable is byte
  // for byte this one's; "" for the first and for an engine without copies.
  const std::string &SameAs() const;
  // The engines whose executables are this one's, or null for none; the
  // catalogue keeps one set of paths per content, shared by its engines.
  void SetCopies(std::shared_ptr<const std::set<TFileName>> AValue) { FCopies = std::move(AValue); }
  // What the last scan found changed since the stored record.
  const TEngineChange &Change() const { return FChange; }
  void SetChange(TEngineChange AValue) { FChange = std::move(AValue); }

  // The traffic log: every line exchanged with the engine. It lives in the
  // process's temporary folder under the identifier + ".log". A probe opens
  // it only while its engine runs, so a catalogue of thousands of engines
  // holds no open files; this opens it for whoever asks and keeps it open.
  TFileLogger &Logger();
  // The traffic log's file, or "" while there has been none.
  std::string LogFileName() const;

  // Reads version, product name, kind and data size of the executable.
  void ReadExeInfo();
  void TakeOver(const TExeInfo &AInfo);

  // Probes the engine (TProbe, on the record's traffic log) and takes the
  // result over.
  void TryProtocol(const std::atomic<bool> *ACancel = nullptr, TAttemptGate *AGate = nullptr);
  // Takes over what a probe of this record learned: its protocols,
  // initialization time, protocol errors and Status, and every other field
  // the probe reached; variants only while the record has none.
  void TakeOver(const TProbeResult &AResult);

  // Total size of the files below AFolder that are not engine executables.
  static uint64_t GetDataSize(const std::string &AFolder);

private:
  // A field of the probe result, or its empty value while no probe reached it.
  template <class T> const T &Reached(std::optional<T> TProbeResult::*AField) const {
    static const T None{};
    return FProbe && (*FProbe).*AField ? *((*FProbe).*AField) : None;
  }

  TEngineFile FFile;
  TExeInfo FExeInfo;
  std::optional<TProbeResult> FProbe;
  std::string FId;
  // The product name, else the name the engine gave, else the file's.
  std::string FName;
  bool FNamedByProbe = false;
  std::shared_ptr<const std::set<TFileName>> FCopies;
  TEngineChange FChange;
  std::string FLogFileName;
  std::unique_ptr<TFileLogger> FLogger;
};

} // namespace rw
