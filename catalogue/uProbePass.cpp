#include "catalogue/uProbePass.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace rw {

unsigned TProbePass::DefaultJobs() {
  // A probe mostly waits for its engine, but real engines need the processor
  // while they start, and a starter that is kept waiting misses the 500 ms
  // silence limit. On two cores four probes at once still recorded what the
  // one-at-a-time pass records, six and eight did not (bench_probe_pass).
  unsigned Cores = std::thread::hardware_concurrency();
  return std::max(2u, 2 * (Cores == 0 ? 1 : Cores));
}

void TProbePass::Report(const TProbeEvent &AEvent) {
  if (FOnProgress)
    FOnProgress(AEvent);
}

void TProbePass::Work() {
  const auto &Engines = FCatalogue.Engines();
  for (;;) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (FCancelled.load() || FError)
        return;
    }
    const size_t Index = FNext.fetch_add(1);
    if (Index >= Engines.size())
      return;
    TEngine &Engine = *Engines[Index];
    {
      std::lock_guard<std::mutex> Guard(FLock);
      Report({FFinished, Engines.size(), &Engine, true});
    }
    try {
      Engine.TryProtocol(&FCancelled);
    } catch (...) {
      std::lock_guard<std::mutex> Guard(FLock);
      if (!FError)
        FError = std::current_exception();
      return;
    }
    // A probe cut short by a cancel is not a finished one.
    const bool Interrupted = FCancelled.load();
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Interrupted)
      ++FFinished;
    Report({FFinished, Engines.size(), &Engine, false, Interrupted});
  }
}

void TProbePass::Run() {
  FNext.store(0);
  FFinished = 0;
  FError = nullptr;
  const size_t Count = FCatalogue.Engines().size();
  const unsigned Threads = unsigned(std::min<size_t>(Jobs(), std::max<size_t>(Count, 1)));
  std::vector<std::thread> Workers;
  Workers.reserve(Threads);
  for (unsigned I = 0; I < Threads; ++I)
    Workers.emplace_back([this] { Work(); });
  for (std::thread &Worker : Workers)
    Worker.join();
  if (FError)
    std::rethrow_exception(FError);
}

} // namespace rw
