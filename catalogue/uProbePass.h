// SPDX-License-Identifier: GPL-3.0-or-later
// The probe pass over a list of engines, several at a time. Each engine is
// probed by one worker thread, and its result is handed on as a value, so
// every record that takes it over ends as the one-at-a-time pass would
// leave it.
#pragma once

#include "catalogue/uProbe.h"
#include "platform/uCpuLoad.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace rw {

struct TProbeEvent {
  size_t Finished = 0;      // probes that have run to their end
  size_t Total = 0;         // engines in the pass
  size_t Index = 0;         // the engine that starts or has just finished
  bool Started = false;     // true: its probe starts; false: it has ended
  bool Interrupted = false; // it ended early because the pass was cancelled
  TProbeResult Result;      // what it learned, once it has ended
};

// Lets an attempt start its engine only while the engines already running
// leave a processor free and the machine has memory to spare. An engine's
// demand is the share of a window in which it ran or waited for a processor
// (all its threads and children); from its admission until its first window
// is measured it counts as what the starts before it were seen to demand
// (see StartDemand). Engines that sleep or wait for input demand nothing, so
// any number of them may run at once, while busy starters are spread out
// instead of starving each other. The verdicts do
// not depend on this pacing (the engine waits count the engine's own time);
// it keeps every wait far from its ceiling and the pass close to the time
// the processors need.
class TProcessorGate : public TAttemptGate {
public:
  // The running and waiting so far of one engine's process tree; nullopt
  // when it has gone.
  using TSampler = std::function<std::optional<TSchedulerTimes>()>;
  using TSamplerFactory = std::function<TSampler(int APid)>;
  // Bytes of memory still available; nullopt when unknown.
  using TMemoryReader = std::function<std::optional<uint64_t>()>;

  // AProcessors 0: the machine's processors.
  explicit TProcessorGate(unsigned AProcessors = 0, TSamplerFactory AFactory = TreeSampler,
                          TMemoryReader AMemory = AvailableMemory);

  void Enter(const std::atomic<bool> *ACancel) override;
  void Started(int APid, std::shared_ptr<TProcessTreeTimes> ATree = nullptr) override;
  void Leave() override;

  unsigned Processors() const { return FProcessors; }
  // Attempts admitted and not yet left.
  size_t Active() const;

  static constexpr std::chrono::milliseconds Window{30};
  // A new engine's first window is shorter: most engines have started and
  // wait for their first command by then, and the next one need not wait
  // a whole window behind them. One still busy shows it and counts on.
  static constexpr std::chrono::milliseconds FirstWindow{10};
  // A starting engine's demand changes fast: while it is busy, its first
  // ShortWindows windows are all FirstWindow long, so that one that has
  // settled soon stops counting for its start.
  static constexpr unsigned ShortWindows = 4;
  // What a new engine counts for until its first window is measured is
  // learned from the first windows measured so far: one processor at
  // first, then a running mean that gives each new window this weight.
  // Small engines that start in a few milliseconds then let several start
  // at once, while engines that are busy from their start keep counting
  // whole. It never counts for less than LeastStartDemand.
  static constexpr double StartLearning = 0.2;
  static constexpr double LeastStartDemand = 0.25;
  double StartDemand() const;
  // Below this demand an engine counts as idle.
  static constexpr double IdleDemand = 0.05;
  // The longest wait between looks at an idle engine.
  static constexpr std::chrono::milliseconds IdleWindow{120};
  // New engines start only while this much memory is left, besides room
  // for the largest engine seen so far.
  static constexpr uint64_t MemoryReserve = uint64_t(256) << 20;
  // Nor while the memory bound of an engine (see TEngineBounds), added to
  // the resident memory the running engines hold, passes what is
  // available: an engine may grow to its bound before it is stopped. 0: no
  // bound; the sandbox settings' by default.
  void SetMemoryBound(uint64_t AValue) { FMemoryBound = AValue; }
  static TSampler TreeSampler(int APid);
  static TSampler SharedTreeSampler(std::shared_ptr<TProcessTreeTimes> ATree);

private:
  using TClock = std::chrono::steady_clock;
  struct TAttempt {
    std::thread::id Thread;
    int Pid = 0; // 0 until its engine runs
    TSampler Sampler;
    TClock::time_point SampledAt{};
    TSchedulerTimes Times;
    double Demand = 0; // processors
    // When it is looked at next: an engine that waits for its input is
    // looked at less and less often, so that a pass of many idle engines
    // does not spend its time on them.
    std::chrono::milliseconds Due = FirstWindow;
    unsigned Windows = 0; // windows measured
    uint64_t Held = 0;    // resident bytes, sampled with the demand
  };
  double Demand(TClock::time_point ANow);
  bool MemoryLeft(TClock::time_point ANow);

  unsigned FProcessors;
  TSamplerFactory FFactory;
  TMemoryReader FMemory;
  // Resident memory of the largest engine seen, sampled with its demand.
  uint64_t FLargestEngine = 0;
  double FStartDemand = 1;
  uint64_t FMemoryBound;
  TClock::time_point FMemorySampledAt{};
  std::optional<uint64_t> FAvailable;
  mutable std::mutex FLock;
  // The first in line waits here for a leave or a change of demand.
  std::condition_variable FTurn;
  uint64_t FNextTicket = 0;
  uint64_t FServing = 0;
  // The others in line, each on its own condition, by ticket.
  std::unordered_map<uint64_t, std::condition_variable *> FInLine;
  std::vector<TAttempt> FAttempts;
};

class TProbePass {
public:
  using TOnProgress = std::function<void(const TProbeEvent &AEvent)>;

  TProbePass() = default;
  explicit TProbePass(std::vector<TProbeTarget> ATargets) : FTargets(std::move(ATargets)) {}

  void SetTargets(std::vector<TProbeTarget> AValue) { FTargets = std::move(AValue); }

  // How many probes run at once; 0 means DefaultJobs().
  void SetJobs(unsigned AValue) { FJobs = AValue; }
  unsigned Jobs() const { return FJobs == 0 ? DefaultJobs() : FJobs; }
  // Called from the worker threads, one call at a time.
  void SetOnProgress(TOnProgress AValue) { FOnProgress = std::move(AValue); }
  // Called on the thread of Run before (AReady false) and after Wine is
  // made ready for the Windows engines of the pass (their number), which
  // may take a while.
  void SetOnPrepareWine(std::function<void(size_t AEngines, bool AReady)> AValue) {
    FOnPrepareWine = std::move(AValue);
  }

  // Probes every target and returns when all are done or the pass was
  // cancelled. Whatever goes wrong in a probe is that record's Status, and
  // the pass goes on; an error raised by the progress callback ends the
  // pass after the running probes and is raised here.
  void Run();
  // Asks a running pass to stop: no new probe starts, and running probes
  // skip their remaining steps (each still closes its engine). Safe from
  // any thread.
  void Cancel() { FCancelled.store(true); }
  bool Cancelled() const { return FCancelled.load(); }

  // How many probes may be under way at once: a bound from the descriptors
  // each one holds, not a pace. Their engine starts are paced by a
  // TProcessorGate from what the engines use.
  static unsigned DefaultJobs();
  // The most probes at once that a command line may ask for; the default
  // never passes it.
  static constexpr unsigned MaxJobs = 128;

private:
  // The targets that are Windows programs this machine can run.
  size_t WindowsEngines() const;
  void Work(TProcessorGate &AGate);
  TProbeResult Probe(const TProbeTarget &ATarget, TProcessorGate &AGate);
  void Report(size_t AIndex, bool AStarted, TProbeResult AResult);

  std::vector<TProbeTarget> FTargets;
  unsigned FJobs = 0;
  TOnProgress FOnProgress;
  std::function<void(size_t, bool)> FOnPrepareWine;
  std::atomic<bool> FCancelled{false};
  std::atomic<size_t> FNext{0};
  std::mutex FLock; // guards the progress count, the callback and FError
  size_t FFinished = 0;
  std::exception_ptr FError;
};

} // namespace rw
