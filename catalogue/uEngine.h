// One catalogued engine executable and what the program learns about it.
#pragma once

#include "services/uDateTime.h"
#include "services/uFileLogger.h"
#include "services/uMainTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace rw {

class TArguments;
class TExternalEngine;

enum class TEngineProtocol { epXBoard, epUCI };

// A set of protocols; XBoard is listed before UCI wherever it is shown.
class TSetOfEngineProtocol {
public:
  bool Contains(TEngineProtocol AValue) const { return (FBits & Bit(AValue)) != 0; }
  void Include(TEngineProtocol AValue) { FBits |= Bit(AValue); }
  void Clear() { FBits = 0; }
  bool Empty() const { return FBits == 0; }
  bool operator==(const TSetOfEngineProtocol &) const = default;

private:
  static unsigned Bit(TEngineProtocol AValue) { return 1u << unsigned(AValue); }
  unsigned FBits = 0;
};

// Paces the attempts of several probes that run at once: an engine that
// starts while others hog the processor can miss its silence limit.
class TAttemptGate {
public:
  virtual ~TAttemptGate() = default;
  // Returns when the attempt may start its engine (or ACancel is set).
  virtual void Enter(const std::atomic<bool> *ACancel) = 0;
  // The attempt's engine runs as process APid.
  virtual void Started(int APid) = 0;
  // The attempt is over and its engine closed.
  virtual void Leave() = 0;
};

class TEngine {
public:
  TEngine();
  ~TEngine();
  TEngine(const TEngine &) = delete;
  TEngine &operator=(const TEngine &) = delete;

  const TFileName &FileName() const { return FFileName; }
  // Stores the path and derives the display name and the identifier from it;
  // the value it already has changes nothing.
  void SetFileName(const TFileName &AValue);
  TDateTime FileDateTime() const { return FFileDateTime; }
  void SetFileDateTime(TDateTime AValue) { FFileDateTime = AValue; }
  uint64_t FileSize() const { return FFileSize; }
  void SetFileSize(uint64_t AValue) { FFileSize = AValue; }

  const std::string &Id() const { return FId; }
  const std::string &Name() const { return FName; }
  const std::string &Version() const { return FVersion; }
  TSetOfEngineProtocol SupportedProtocols() const { return FSupportedProtocols; }
  uint64_t DataSize() const { return FDataSize; }
  const std::shared_ptr<TArguments> &Options() const { return FOptions; }
  TTimeSpan InitializationTime() const { return FInitializationTime; }
  const std::string &Author() const { return FAuthor; }
  const std::string &ProtocolError() const { return FProtocolError; }
  uint32_t Hash() const { return FHash; }
  uint32_t Threads() const { return FThreads; }
  uint64_t AllocatedMemory() const { return FAllocatedMemory; }
  const std::string &Depth1Moves() const { return FDepth1Moves; }
  uint64_t Depth1Nodes() const { return FDepth1Nodes; }
  const std::string &Depth2Moves() const { return FDepth2Moves; }
  uint64_t Depth2Nodes() const { return FDepth2Nodes; }
  const std::string &Variants() const { return FVariants; }

  // The traffic log: every line exchanged with the engine. It lives in the
  // process's temporary folder under the identifier + ".log" and is opened
  // when first asked for, so a catalogue of thousands of engines does not
  // hold thousands of open files before it probes them.
  TFileLogger &Logger();
  // The traffic log's file, or "" while it has not been opened.
  std::string LogFileName() const;

  // Reads version, product name and data size of the executable.
  void ReadExeInfo();
  // Probes the engine: one conversation in XBoard, then one in UCI; records
  // what each attempt learns. A failing attempt is logged in the traffic log
  // and does not stop the other. When ACancel becomes true the running
  // attempt skips its remaining steps and closes its engine, and no further
  // attempt starts.
  // AGate, when given, is entered before each attempt starts its engine and
  // left after the engine is closed.
  void TryProtocol(const std::atomic<bool> *ACancel = nullptr, TAttemptGate *AGate = nullptr);

  // The identifier of a path: safe as a file name, each separator and each
  // character that file names cannot hold replaced by a look-alike.
  static std::string MakeId(const std::string &APath);
  // Total size of the files below AFolder that are not engine executables.
  static uint64_t GetDataSize(const std::string &AFolder);

private:
  void TryAttempt(TEngineProtocol AProtocol, const std::atomic<bool> *ACancel,
                  TAttemptGate *AGate);
  void ProbeConversation(TExternalEngine &AConversation, TEngineProtocol AProtocol,
                         const std::atomic<bool> *ACancel, TAttemptGate *AGate);
  void TakeOverOptionFacts(const TArguments &AOptions);
  static void ReadWb2Uci(TExternalEngine &AConversation);

  TFileName FFileName;
  TDateTime FFileDateTime = 0;
  uint64_t FFileSize = 0;
  std::string FId;
  std::string FName;
  std::string FVersion;
  TSetOfEngineProtocol FSupportedProtocols;
  uint64_t FDataSize = 0;
  std::shared_ptr<TArguments> FOptions;
  TTimeSpan FInitializationTime = 0;
  std::string FAuthor;
  std::string FProtocolError;
  uint32_t FHash = 0;
  uint32_t FThreads = 0;
  uint64_t FAllocatedMemory = 0;
  std::string FDepth1Moves;
  uint64_t FDepth1Nodes = 0;
  std::string FDepth2Moves;
  uint64_t FDepth2Nodes = 0;
  std::string FVariants;
  std::unique_ptr<TFileLogger> FLogger;
};

} // namespace rw
