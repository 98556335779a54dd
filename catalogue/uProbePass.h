// The probe pass over a whole catalogue, several engines at a time. Each
// record is probed by one worker thread, and nothing else touches a record
// while its probe runs, so every record ends as the one-at-a-time pass would
// leave it.
#pragma once

#include "catalogue/uEngine.h"
#include "catalogue/uRookwell.h"
#include "platform/uCpuLoad.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rw {

struct TProbeEvent {
  size_t Finished = 0;    // records whose probe has run to its end
  size_t Total = 0;       // records in the pass
  const TEngine *Engine;  // the record that starts or has just finished
  bool Started = false;   // true: its probe starts; false: it has ended
  bool Interrupted = false; // it ended early because the pass was cancelled
};

// Lets an attempt start its engine only while few engines are busy: the
// start-up work of engines (tables, networks, hash) must not pile up on the
// processors, or a starter that waits for a core misses its silence limit.
// An engine counts as busy while it has used a quarter or more of a window's
// time, and from its admission until its first window is measured. Engines
// that only wait cost nothing, so many attempts can run at once.
class TProcessorGate : public TAttemptGate {
public:
  // Processor time of a process in nanoseconds; nullopt when it is gone.
  using TReader = std::function<std::optional<uint64_t>(int APid)>;

  // ABusyLimit 0: half the processors, at least one.
  explicit TProcessorGate(unsigned ABusyLimit = 0, TReader AReader = ProcessCpuTime);

  void Enter(const std::atomic<bool> *ACancel) override;
  void Started(int APid) override;
  void Leave() override;

  unsigned BusyLimit() const { return FBusyLimit; }
  // Attempts admitted and not yet left.
  size_t Active() const;

  static constexpr std::chrono::milliseconds Window{30};

private:
  using TClock = std::chrono::steady_clock;
  struct TAttempt {
    std::thread::id Thread;
    int Pid = 0; // 0 until its engine runs
    TClock::time_point SampledAt{};
    uint64_t CpuTime = 0;
    bool Busy = true;
  };
  size_t Busy(TClock::time_point ANow);

  unsigned FBusyLimit;
  TReader FReader;
  mutable std::mutex FLock;
  std::vector<TAttempt> FAttempts;
};

class TProbePass {
public:
  using TOnProgress = std::function<void(const TProbeEvent &AEvent)>;

  explicit TProbePass(TRookwell &ACatalogue) : FCatalogue(ACatalogue) {}

  // How many probes run at once; 0 means DefaultJobs().
  void SetJobs(unsigned AValue) { FJobs = AValue; }
  unsigned Jobs() const { return FJobs == 0 ? DefaultJobs() : FJobs; }
  // Called from the worker threads, one call at a time.
  void SetOnProgress(TOnProgress AValue) { FOnProgress = std::move(AValue); }

  // Probes every record and returns when all are done or the pass was
  // cancelled. An error that escapes a record's probe ends the pass after
  // the running probes and is raised here.
  void Run();
  // Asks a running pass to stop: no new probe starts, and running probes
  // skip their remaining steps (each still closes its engine). Safe from
  // any thread.
  void Cancel() { FCancelled.store(true); }
  bool Cancelled() const { return FCancelled.load(); }

  // The number of probes that may run at once and still record what the
  // one-at-a-time pass records (measured with the benchmark). Their engine
  // starts are paced by a TProcessorGate.
  static unsigned DefaultJobs();

private:
  void Work(TProcessorGate &AGate);
  void Report(const TProbeEvent &AEvent);

  TRookwell &FCatalogue;
  unsigned FJobs = 0;
  TOnProgress FOnProgress;
  std::atomic<bool> FCancelled{false};
  std::atomic<size_t> FNext{0};
  std::mutex FLock; // guards the progress count, the callback and FError
  size_t FFinished = 0;
  std::exception_ptr FError;
};

} // namespace rw
