// The probe pass over a whole catalogue, several engines at a time. Each
// record is probed by one worker thread, and nothing else touches a record
// while its probe runs, so every record ends as the one-at-a-time pass would
// leave it.
#pragma once

#include "catalogue/uRookwell.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace rw {

struct TProbeEvent {
  size_t Finished = 0;    // records whose probe has run to its end
  size_t Total = 0;       // records in the pass
  const TEngine *Engine;  // the record that starts or has just finished
  bool Started = false;   // true: its probe starts; false: it has ended
  bool Interrupted = false; // it ended early because the pass was cancelled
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
  // one-at-a-time pass records (measured with the benchmark).
  static unsigned DefaultJobs();

private:
  void Work();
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
