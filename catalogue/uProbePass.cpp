// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uProbePass.h"

#include "services/uWine.h"

#include "catalogue/uEngine.h"
#include "services/uExceptions.h"
#include "services/uParallel.h"
#include "services/uSandbox.h"

#include <algorithm>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace rw {

TProcessorGate::TProcessorGate(unsigned AProcessors, TSamplerFactory AFactory,
                               TMemoryReader AMemory)
    : FProcessors(AProcessors != 0 ? AProcessors : rw::Processors()), FFactory(std::move(AFactory)),
      FMemory(std::move(AMemory)), FMemoryBound(SandboxSettings().Bounds.MaxMemory) {}

TProcessorGate::TSampler TProcessorGate::TreeSampler(int APid) {
  return SharedTreeSampler(std::make_shared<TProcessTreeTimes>(APid));
}

TProcessorGate::TSampler
TProcessorGate::SharedTreeSampler(std::shared_ptr<TProcessTreeTimes> ATree) {
  return [Tree = std::move(ATree)]() -> std::optional<TSchedulerTimes> {
    // The engine's own waits step its tree; the gate only reads the sums.
    if (!Tree->Sample(false, false))
      return std::nullopt;
    return Tree->Total();
  };
}

double TProcessorGate::Demand(TClock::time_point ANow) {
  double Result = 0;
  for (TAttempt &Attempt : FAttempts) {
    if (Attempt.Sampler && ANow - Attempt.SampledAt >= Attempt.Due) {
      const std::optional<TSchedulerTimes> Times = Attempt.Sampler();
      if (!Times) { // the engine has gone
        Attempt.Demand = 0;
        Attempt.Sampler = nullptr;
      } else {
        const double Elapsed = double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(ANow - Attempt.SampledAt).count());
        const uint64_t Running = Times->Running - std::min(Times->Running, Attempt.Times.Running);
        const uint64_t Waiting = Times->Waiting - std::min(Times->Waiting, Attempt.Times.Waiting);
        Attempt.Demand = double(Running + Waiting) / Elapsed;
        if (Attempt.Windows == 0)
          FStartDemand = std::clamp(FStartDemand + StartLearning * (Attempt.Demand - FStartDemand),
                                    LeastStartDemand, 1.0);
        ++Attempt.Windows;
        Attempt.Due = Attempt.Demand < IdleDemand      ? std::min(Attempt.Due * 2, IdleWindow)
                      : Attempt.Windows < ShortWindows ? FirstWindow
                                                       : Window;
        Attempt.Times = *Times;
        Attempt.Held = ResidentMemory(Attempt.Pid).value_or(0);
        FLargestEngine = std::max(FLargestEngine, Attempt.Held);
      }
      Attempt.SampledAt = ANow;
    }
    Result += Attempt.Demand;
  }
  return Result;
}

bool TProcessorGate::MemoryLeft(TClock::time_point ANow) {
  if (!FMemory)
    return true;
  // Looked at once a window, like the engines' demand.
  if (ANow - FMemorySampledAt >= Window) {
    FAvailable = FMemory();
    FMemorySampledAt = ANow;
  }
  if (!FAvailable)
    return true;
  uint64_t Held = 0;
  for (const TAttempt &Attempt : FAttempts)
    Held += Attempt.Held;
  return *FAvailable >= MemoryReserve + FLargestEngine && *FAvailable >= FMemoryBound + Held;
}

void TProcessorGate::Enter(const std::atomic<bool> *ACancel) {
  std::unique_lock<std::mutex> Guard(FLock);
  // Attempts start in the order they came, and only the first in line looks
  // at the engines: a long queue costs no processor time.
  // Each waits on a condition of its own: a wake-up for everyone in line
  // at every admission and every leave would cost more than the engines.
  const uint64_t Ticket = FNextTicket++;
  if (FServing != Ticket) {
    std::condition_variable Mine;
    FInLine.emplace(Ticket, &Mine);
    Mine.wait(Guard, [&] { return FServing == Ticket; });
    FInLine.erase(Ticket);
  }
  for (;;) {
    const TClock::time_point Now = TClock::now();
    // One attempt may always run, or the pass could never end.
    if ((ACancel != nullptr && ACancel->load()) || FAttempts.empty() ||
        (Demand(Now) + FStartDemand <= double(FProcessors) + 0.25 && MemoryLeft(Now))) {
      TAttempt Attempt;
      Attempt.Thread = std::this_thread::get_id();
      Attempt.Demand = FStartDemand;
      FAttempts.push_back(std::move(Attempt));
      ++FServing;
      if (const auto Next = FInLine.find(FServing); Next != FInLine.end())
        Next->second->notify_one();
      return;
    }
    // A leaving attempt wakes us at once; a change of demand shows by then.
    FTurn.wait_for(Guard, std::chrono::milliseconds(5));
  }
}

void TProcessorGate::Started(int APid, std::shared_ptr<TProcessTreeTimes> ATree) {
  // The engine's own tree when it has one: one set of /proc files per
  // engine, whoever looks.
  TSampler Sampler = ATree                  ? SharedTreeSampler(std::move(ATree))
                     : FFactory && APid > 0 ? FFactory(APid)
                                            : nullptr;
  std::optional<TSchedulerTimes> Times = Sampler ? Sampler() : std::nullopt;
  const uint64_t Held = APid > 0 ? ResidentMemory(APid).value_or(0) : 0;
  std::lock_guard<std::mutex> Guard(FLock);
  for (TAttempt &Attempt : FAttempts)
    if (Attempt.Thread == std::this_thread::get_id()) {
      // What a start demands until its first window shows otherwise.
      Attempt.Pid = APid;
      Attempt.Sampler = Times ? std::move(Sampler) : nullptr;
      Attempt.SampledAt = TClock::now();
      Attempt.Times = Times.value_or(TSchedulerTimes{});
      Attempt.Demand = Times ? FStartDemand : 0;
      Attempt.Held = Held;
    }
}

void TProcessorGate::Leave() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    std::erase_if(FAttempts,
                  [](const TAttempt &A) { return A.Thread == std::this_thread::get_id(); });
  }
  FTurn.notify_all();
}

double TProcessorGate::StartDemand() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FStartDemand;
}

size_t TProcessorGate::Active() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FAttempts.size();
}

unsigned TProbePass::DefaultJobs() {
  // The gate decides how many engines start; this only bounds the probes
  // under way, each holding a thread and about ten descriptors (pipes, the
  // traffic log, /proc reads).
  rlimit Limit{};
  rlim_t Descriptors = 1024;
  if (getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY)
    Descriptors = Limit.rlim_cur;
  // The program's own (its log, the catalogue's three files, the standard
  // streams) and the brief /proc reads of the watchers come off first: under
  // a low limit a fixed four probes would leave none for them.
  const rlim_t Reserve = std::min<rlim_t>(64, Descriptors / 2);
  // The engines' /proc files held between looks have an allowance of
  // their own.
  const rlim_t Held = std::min<rlim_t>(TProcessTreeTimes::HeldAllowance(), Descriptors - Reserve);
  const rlim_t ByDescriptors = (Descriptors - Reserve - Held) / 12;
  return unsigned(std::clamp<rlim_t>(ByDescriptors, 2, MaxJobs));
}

void TProbePass::Work(TProcessorGate &AGate) {
  try {
    for (;;) {
      if (FCancelled.load())
        return;
      const size_t Index = FNext.fetch_add(1);
      if (Index >= FTargets.size())
        return;
      Report(Index, true, {});
      Report(Index, false, Probe(FTargets[Index], AGate));
    }
  } catch (...) {
    // Only a consumer of the events can get here: the pass cannot go on
    // without one.
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FError)
      FError = std::current_exception();
    FCancelled.store(true);
  }
}

TProbeResult TProbePass::Probe(const TProbeTarget &ATarget, TProcessorGate &AGate) {
  try {
    return TProbe(ATarget.FileName, ATarget.LogFileName).Run(&FCancelled, &AGate);
  } catch (...) {
    // The probe raises nothing of its own; this is the memory or the
    // threads running out, and it is this record's failure alone.
    TProbeResult Result;
    Result.Status = "Probe failed: " + ExceptionMessages(std::current_exception()).front();
    return Result;
  }
}

void TProbePass::Report(size_t AIndex, bool AStarted, TProbeResult AResult) {
  // A probe cut short by a cancel is not a finished one.
  const bool Interrupted = !AStarted && FCancelled.load();
  std::lock_guard<std::mutex> Guard(FLock);
  if (!AStarted && !Interrupted)
    ++FFinished;
  TProbeEvent Event;
  Event.Finished = FFinished;
  Event.Total = FTargets.size();
  Event.Index = AIndex;
  Event.Started = AStarted;
  Event.Interrupted = Interrupted;
  Event.Result = std::move(AResult);
  if (FOnProgress)
    FOnProgress(Event);
}

size_t TProbePass::WindowsEngines() const {
  size_t Result = 0;
  for (const TProbeTarget &Target : FTargets) {
    const TWindowsProgram Windows = WindowsProgram(Target.FileName);
    if (Windows.Windows && Windows.Missing.empty())
      ++Result;
  }
  return Result;
}

void TProbePass::Run() {
  FNext.store(0);
  FFinished = 0;
  FError = nullptr;
  const size_t Count = FTargets.size();
  const unsigned Threads = unsigned(std::min<size_t>(Jobs(), std::max<size_t>(Count, 1)));
  // Windows engines share one Wine server for the whole pass; making it
  // ready (the prefix on first use) is no engine's time.
  std::shared_ptr<TWineSession> Wine;
  if (const size_t Windows = WindowsEngines(); Windows > 0) {
    if (FOnPrepareWine)
      FOnPrepareWine(Windows, false);
    Wine = TWineSession::Acquire(&FCancelled);
    if (FOnPrepareWine)
      FOnPrepareWine(Windows, true);
  }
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
