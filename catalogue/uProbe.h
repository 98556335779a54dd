// The probe of one engine executable: one conversation in XBoard, then one
// in UCI. It touches no record: it returns what it learned, and the record
// takes that over in one step, on whatever thread owns the record.
#pragma once

#include "catalogue/uEngineProtocol.h"
#include "services/uDateTime.h"
#include "services/uMainTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace rw {

class TArguments;
class TExternalEngine;
class TFileLogger;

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

// What one probe learned. The protocols, the initialization time and the
// protocol errors are this probe's alone; a field left unset (or Options
// left null) was not reached by any attempt, and the record keeps what it
// had.
struct TProbeResult {
  TSetOfEngineProtocol SupportedProtocols;
  std::optional<std::string> Name;
  std::optional<std::string> Author;
  std::shared_ptr<TArguments> Options;
  std::optional<uint32_t> Hash;
  std::optional<uint32_t> Threads;
  // From the first attempt that found any; a record that has variants
  // already keeps its own.
  std::optional<std::string> Variants;
  TTimeSpan InitializationTime = 0;
  std::optional<uint64_t> AllocatedMemory;
  std::optional<std::string> Depth1Moves;
  std::optional<uint64_t> Depth1Nodes;
  std::optional<std::string> Depth2Moves;
  std::optional<uint64_t> Depth2Nodes;
  // The attempts' parser errors, XBoard's before UCI's, joined by ";".
  std::string ProtocolError;
  // Why the engine could not be catalogued; empty for now.
  std::string FailureReason;
  // The traffic log the attempts wrote to.
  std::shared_ptr<TFileLogger> Log;
};

// An engine to probe, and its traffic log; null opens a new one.
struct TProbeTarget {
  TFileName FileName;
  std::shared_ptr<TFileLogger> Log;
};

class TProbe {
public:
  // ALog receives every line exchanged with the engine, and every attempt's
  // failure.
  TProbe(TFileName AFileName, std::shared_ptr<TFileLogger> ALog);

  // A failing attempt is logged and does not stop the other. When ACancel
  // becomes true the running attempt skips its remaining steps and closes
  // its engine, and no further attempt starts. AGate, when given, is
  // entered before each attempt starts its engine and left after the
  // engine is closed.
  TProbeResult Run(const std::atomic<bool> *ACancel = nullptr, TAttemptGate *AGate = nullptr);

private:
  void TryAttempt(TEngineProtocol AProtocol, const std::atomic<bool> *ACancel, TAttemptGate *AGate);
  void ProbeConversation(TExternalEngine &AConversation, TEngineProtocol AProtocol,
                         const std::atomic<bool> *ACancel, TAttemptGate *AGate);
  void TakeOverOptionFacts(const TArguments &AOptions);
  static void ReadWb2Uci(TExternalEngine &AConversation);

  TFileName FFileName;
  TProbeResult FResult;
};

} // namespace rw
