#include "catalogue/uProbePass.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace rw {

namespace {

unsigned Cores() {
  unsigned Result = std::thread::hardware_concurrency();
  return Result == 0 ? 1 : Result;
}

} // namespace

TProcessorGate::TProcessorGate(unsigned ABusyLimit, TReader AReader)
    : FBusyLimit(ABusyLimit != 0 ? ABusyLimit : std::max(1u, Cores() / 2)),
      FReader(std::move(AReader)) {}

size_t TProcessorGate::Busy(TClock::time_point ANow) {
  size_t Result = 0;
  for (TAttempt &Attempt : FAttempts) {
    if (Attempt.Pid > 0 && ANow - Attempt.SampledAt >= Window) {
      std::optional<uint64_t> CpuTime = FReader ? FReader(Attempt.Pid) : std::nullopt;
      if (!CpuTime) { // the engine has gone
        Attempt.Busy = false;
      } else {
        const auto Elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(ANow - Attempt.SampledAt).count();
        const uint64_t Used = *CpuTime - std::min(*CpuTime, Attempt.CpuTime);
        Attempt.Busy = Used * 4 >= uint64_t(Elapsed);
        Attempt.CpuTime = *CpuTime;
      }
      Attempt.SampledAt = ANow;
    }
    Result += Attempt.Busy ? 1 : 0;
  }
  return Result;
}

void TProcessorGate::Enter(const std::atomic<bool> *ACancel) {
  std::unique_lock<std::mutex> Guard(FLock);
  for (;;) {
    if ((ACancel != nullptr && ACancel->load()) || FAttempts.empty() ||
        Busy(TClock::now()) < FBusyLimit) {
      TAttempt Attempt;
      Attempt.Thread = std::this_thread::get_id();
      FAttempts.push_back(Attempt);
      return;
    }
    Guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Guard.lock();
  }
}

void TProcessorGate::Started(int APid) {
  std::lock_guard<std::mutex> Guard(FLock);
  for (TAttempt &Attempt : FAttempts)
    if (Attempt.Thread == std::this_thread::get_id()) {
      // Busy until its first window shows otherwise.
      Attempt.Pid = APid;
      Attempt.SampledAt = TClock::now();
      Attempt.CpuTime = FReader ? FReader(APid).value_or(0) : 0;
      Attempt.Busy = true;
    }
}

void TProcessorGate::Leave() {
  std::lock_guard<std::mutex> Guard(FLock);
  std::erase_if(FAttempts,
                [](const TAttempt &A) { return A.Thread == std::this_thread::get_id(); });
}

size_t TProcessorGate::Active() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FAttempts.size();
}

unsigned TProbePass::DefaultJobs() {
  // A probe mostly waits for its engine; the gate keeps engine starts from
  // crowding the processors, so the number of probes at once only bounds
  // the waiting ones.
  return std::max(2u, 4 * Cores());
}

void TProbePass::Report(const TProbeEvent &AEvent) {
  if (FOnProgress)
    FOnProgress(AEvent);
}

void TProbePass::Work(TProcessorGate &AGate) {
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
      Engine.TryProtocol(&FCancelled, &AGate);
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
  TProcessorGate Gate;
  std::vector<std::thread> Workers;
  Workers.reserve(Threads);
  for (unsigned I = 0; I < Threads; ++I)
    Workers.emplace_back([this, &Gate] { Work(Gate); });
  for (std::thread &Worker : Workers)
    Worker.join();
  if (FError)
    std::rethrow_exception(FError);
}

} // namespace rw
