// SPDX-License-Identifier: GPL-3.0-or-later
// The probe of one engine executable: one conversation in XBoard, then one
// in UCI. It touches no record: it returns what it learned, and the record
// takes that over in one step, on whatever thread owns the record.
#pragma once

#include "catalogue/uEngineProtocol.h"
#include "catalogue/uProbeStatus.h"
#include "options/uOptionValue.h"
#include "services/uDateTime.h"
#include "services/uLogAllowance.h"
#include "services/uMainTimer.h"
#include "services/uMessageLevel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rw {

class TArguments;
class TBoundsWatcher;
class TProcessTreeTimes;
class TExternalEngine;
class TFileLogger;

// Paces the attempts of several probes that run at once: an engine that
// starts while others hog the processor can miss its silence limit.
class TAttemptGate {
public:
  virtual ~TAttemptGate() = default;
  // Returns when the attempt may start its engine (or ACancel is set).
  virtual void Enter(const std::atomic<bool> *ACancel) = 0;
  // The attempt's engine runs as process APid, whose tree ATree follows
  // (null: the gate follows it itself).
  virtual void Started(int APid, std::shared_ptr<TProcessTreeTimes> ATree = nullptr) = 0;
  // The attempt is over and its engine closed.
  virtual void Leave() = 0;
};

// An attempt's turn at the gate: entered when made, left when it goes,
// whatever way the attempt ends.
class TGateEntry {
public:
  TGateEntry(TAttemptGate *AGate, const std::atomic<bool> *ACancel) : FGate(AGate) {
    if (FGate != nullptr)
      FGate->Enter(ACancel);
  }
  ~TGateEntry() {
    if (FGate != nullptr)
      FGate->Leave();
  }
  TGateEntry(const TGateEntry &) = delete;
  TGateEntry &operator=(const TGateEntry &) = delete;

private:
  TAttemptGate *FGate;
};

// What one probe learned. The protocols, the initialization time and the
// protocol errors are this probe's alone; a field left unset was not
// reached by any attempt, and the record keeps what it had.
struct TProbeResult {
  TSetOfEngineProtocol SupportedProtocols;
  std::optional<std::string> Name;
  std::optional<std::string> Author;
  // The options of the last attempt that got past readiness.
  std::optional<TOptionValues> Options;
  std::optional<uint32_t> Hash;
  std::optional<uint32_t> Threads;
  // From the first attempt that found any; a record that has variants
  // already keeps its own.
  std::optional<std::string> Variants;
  // The XBoard features that give a match program a setting to send
  // ("memory;smp;"); a UCI engine's are its options.
  std::optional<std::string> Features;
  TTimeSpan InitializationTime = 0;
  std::optional<uint64_t> AllocatedMemory;
  std::optional<std::string> Depth1Moves;
  std::optional<uint64_t> Depth1Nodes;
  std::optional<std::string> Depth2Moves;
  std::optional<uint64_t> Depth2Nodes;
  // The attempts' parser errors, XBoard's before UCI's, joined by ";".
  std::string ProtocolError;
  // StatusOK when the engine answered and did what was asked; else why not,
  // in one line.
  std::string Status;
  // The traffic log the attempts wrote to; empty when it could not be
  // opened.
  std::string LogFileName;
};

// An engine to probe, and the traffic log to append to; empty: the
// engine's own log in the temporary folder.
struct TProbeTarget {
  TFileName FileName;
  std::string LogFileName;
};

class TProbe {
public:
  // The traffic log ALogFileName (empty: the engine's own) receives every
  // line exchanged with the engine, every attempt's failure and the end of
  // the engine's standard error. It is open only while the probe runs.
  explicit TProbe(TFileName AFileName, std::string ALogFileName = {});
  ~TProbe();
  TProbe(const TProbe &) = delete;
  TProbe &operator=(const TProbe &) = delete;

  // Raises nothing: whatever goes wrong is logged and said in the result's
  // Status. A failing attempt does not stop the other. When ACancel becomes
  // true the running wait gives up, the engine is ended, and no further
  // attempt starts. AGate, when given, is entered before each attempt
  // starts its engine and left after the engine is closed.
  TProbeResult Run(const std::atomic<bool> *ACancel = nullptr, TAttemptGate *AGate = nullptr);

private:
  // How one attempt went: whether the engine answered, and what failed.
  struct TAttempt {
    TEngineProtocol Protocol;
    bool Answered = false;
    std::string Failure;
    // How the engine ended, when it ended on its own, and in which phase.
    std::optional<TChildEnd> End;
    TProbePhase Phase = TProbePhase::ppStart;
    // What happened in a first run that a second one did not repeat
    // ("crashed once: SIGSEGV during the depth-2 search").
    std::string Recovered;
    // Ended at one of the sandbox's bounds: that is the engine's verdict,
    // and no further attempt starts it again.
    bool StoppedAtBound = false;
    // It did not answer, but wrote once it was told to quit: it held its
    // answer back.
    bool SpokeAfterQuit = false;
    // The engine runs on one processor (see Run).
    bool OneProcessor = false;
  };

  // One protocol's attempt, and once more when the engine answered and then
  // ended during a search: a crash at random is worth knowing about, but is
  // not the engine's verdict.
  void TryProtocol(TEngineProtocol AProtocol, const std::atomic<bool> *ACancel, TAttemptGate *AGate,
                   bool AOneProcessor = false);

  void OpenLog();
  void Note(const std::string &AText, TMessageLevel ALevel);
  void TryAttempt(TAttempt &AAttempt, const std::atomic<bool> *ACancel, TAttemptGate *AGate);
  void ProbeConversation(TExternalEngine &AConversation, TAttempt &AAttempt,
                         const std::atomic<bool> *ACancel, TAttemptGate *AGate);
  // Why the attempt's engine failed, from how it ended; empty when it just
  // did not answer.
  std::string FailureOf(const TExternalEngine &AConversation) const;
  // Raises when the engine has ended during the step just done.
  void CheckEnded(const TExternalEngine &AConversation) const;
  std::string Status(bool ACancelled) const;
  // Every attempt so far went unanswered without a failure or an end, and
  // one of them held its answer back: the protocol to start it for again;
  // nullopt otherwise.
  std::optional<TEngineProtocol> HeldBack() const;
  static constexpr int HeldBackRetries = 3;
  // How many times the usual silence an engine on one processor gets.
  static constexpr uint64_t OneProcessorSilence = 3;
  void TakeOverOptionFacts(const TExternalEngine &AConversation);
  // Ends the watch over the attempt's engine, before it is closed: its
  // memory figure, and the bound it passed as the attempt's failure.
  void EndWatch(TAttempt &AAttempt, const std::atomic<bool> *ACancel);
  static void ReadWb2Uci(TExternalEngine &AConversation);

  TFileName FFileName;
  std::string FLogFileName;
  std::unique_ptr<TFileLogger> FLog;
  // What all the engine's runs in this probe may put in the program log.
  TLogAllowancePtr FLogAllowance = std::make_shared<TLogAllowance>();
  std::vector<TAttempt> FAttempts;
  TProbePhase FPhase = TProbePhase::ppStart;
  TProbeResult FResult;
  // Keeps the running attempt's engine within its bounds.
  std::unique_ptr<TBoundsWatcher> FBounds;
};

} // namespace rw
