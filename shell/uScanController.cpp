// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/uScanController.h"

#include "catalogue/uRookwell.h"
#include "catalogue/uRootSafety.h"
#include "catalogue/uScanPipeline.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <pthread.h>
#include <utility>

namespace rw {

// The user's answer to the question before a probe, handed from the
// controller's thread to the worker that waits for it. The first answer
// counts, so a cancel can answer No while the question is still open.
class TProbeAnswer {
public:
  // False when there was an answer already.
  bool Give(bool AYes) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (FAnswer)
        return false;
      FAnswer = AYes;
    }
    FGiven.notify_all();
    return true;
  }
  bool Given() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FAnswer.has_value();
  }
  bool Wait() {
    std::unique_lock<std::mutex> Guard(FLock);
    FGiven.wait(Guard, [this] { return FAnswer.has_value(); });
    return *FAnswer;
  }

private:
  std::mutex FLock;
  std::condition_variable FGiven;
  std::optional<bool> FAnswer;
};

namespace {

// How long the controller's thread takes over a scan's findings before it
// lets input and painting in again.
constexpr std::chrono::milliseconds TakeOverSlice(15);

} // namespace

TScanController::TScanController(QObject *AParent) : QObject(AParent) {}

TScanController::~TScanController() {
  // Nobody is left to hear how the scan ended.
  blockSignals(true);
  Stop();
}

void TScanController::SetRookwell(TRookwell *AValue) {
  if (AValue == FRookwell)
    return;
  Stop();
  FRookwell = AValue;
}

bool TScanController::Start(const std::function<void(TScanPipeline &)> &ASetUp) {
  if (FRookwell == nullptr || FRunning)
    return false;
  // Raises at once when there is no root folder.
  auto Scan = std::make_unique<TScanPipeline>(*FRookwell);
  Scan->SetJobs(FProbeJobs);
  Scan->SetStore(FStore);
  if (ASetUp)
    ASetUp(*Scan);
  Scan->SetOnEvent([this](const TScanEvent &AEvent) { PostScanEvent(AEvent); });
  const unsigned Number = ++FScanNumber;
  AskBeforeProbe(*Scan);
  FRunning = true;
  FScan = std::move(Scan);
  FEventsPosted = false;
  FWorkerEnded = false;
  FScanError = nullptr;
  emit Started();
  TScanPipeline *Pipeline = FScan.get();
  FWorker = std::thread([this, Pipeline, Number] {
    pthread_setname_np(pthread_self(), "rw-scan");
    std::exception_ptr Error;
    try {
      Pipeline->Run();
    } catch (...) {
      Error = std::current_exception();
    }
    QMetaObject::invokeMethod(
        this, [this, Error, Number] { ScanEnded(Number, Error); }, Qt::QueuedConnection);
  });
  return true;
}

bool TScanController::RootConfirmed(const std::string &ARoot) const {
  return std::find(FConfirmedRoots.begin(), FConfirmedRoots.end(), ARoot) != FConfirmedRoots.end();
}

void TScanController::AskBeforeProbe(TScanPipeline &AScan) {
  FProbeAnswer.reset();
  // A root the user has allowed is not asked about again, unless it holds
  // the system's own programs: a slip there costs too much.
  const std::string Root = AScan.RootDirectory();
  const bool SystemFolder = IsSystemProgramFolder(Root);
  if (!SystemFolder && RootConfirmed(Root))
    return;
  auto Answer = std::make_shared<TProbeAnswer>();
  const unsigned Question = FScanNumber;
  AScan.SetOnConfirmProbe(
      [this, Answer, Question, Root, SystemFolder](const std::vector<TFileName> &AEngines) {
        return WaitForProbeAnswer(Answer, Question, Root, AEngines, SystemFolder);
      });
  FProbeAnswer = std::move(Answer);
  FProbeRoot = Root;
  FProbeSystemFolder = SystemFolder;
}

bool TScanController::WaitForProbeAnswer(const std::shared_ptr<TProbeAnswer> &AAnswer,
                                         unsigned AQuestion, const std::string &ARoot,
                                         const std::vector<std::string> &AEngines,
                                         bool ASystemFolder) {
  // The question is asked on the controller's thread, where the window
  // lives, while this thread waits.
  QMetaObject::invokeMethod(
      this,
      [this, AAnswer, AQuestion, ARoot, AEngines, ASystemFolder] {
        if (!AAnswer->Given()) // not cancelled before the question came up
          emit ProbeQuestion(AQuestion, ARoot, AEngines, ASystemFolder);
      },
      Qt::QueuedConnection);
  return AAnswer->Wait();
}

void TScanController::AnswerProbe(unsigned AQuestion, bool AYes) {
  if (AQuestion != FScanNumber || !FProbeAnswer)
    return;
  // A yes after a cancel starts nothing and is not remembered.
  if (FProbeAnswer->Give(AYes) && AYes && !FProbeSystemFolder && !RootConfirmed(FProbeRoot))
    FConfirmedRoots.push_back(FProbeRoot);
}

void TScanController::PostScanEvent(const TScanEvent &AEvent) {
  // Copied before the lock, which the controller's thread takes too.
  TScanEvent Event = AEvent;
  {
    std::lock_guard<std::mutex> Guard(FEventLock);
    FEvents.push_back(std::move(Event));
  }
  RequestTakeOver();
}

void TScanController::RequestTakeOver() {
  // One waiting request covers all the events that come before it runs.
  if (!FEventsPosted.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { TakeOverScanEvents(); }, Qt::QueuedConnection);
}

void TScanController::TakeOverScanEvents() {
  FEventsPosted = false;
  if (!FScan)
    return; // stopped, and everything taken over then
  // Nothing comes after the worker's end.
  const bool WorkerEnded = FWorkerEnded;
  if (TakeOverQueued(TakeOverSlice) == 0 && WorkerEnded && !FEventsPosted) {
    EndScan();
    return;
  }
  // The rest, or the end, after the input and painting that wait meanwhile.
  if (FNextPending < FPendingEvents.size() || WorkerEnded)
    RequestTakeOver();
}

size_t TScanController::TakeOverQueued(std::chrono::milliseconds ABudget) {
  using Clock = std::chrono::steady_clock;
  {
    // A worker that loses the processor while it holds the lock would hold
    // the window up too: in a slice, what it adds is taken on the next turn.
    std::unique_lock<std::mutex> Guard(FEventLock, std::defer_lock);
    if (ABudget.count() == 0)
      Guard.lock();
    else if (!Guard.try_lock())
      RequestTakeOver();
    if (Guard.owns_lock() && FNextPending == FPendingEvents.size()) {
      FPendingEvents.clear();
      FNextPending = 0;
      FPendingEvents.swap(FEvents);
    } else if (Guard.owns_lock()) {
      std::move(FEvents.begin(), FEvents.end(), std::back_inserter(FPendingEvents));
      FEvents.clear();
    }
  }
  const Clock::time_point Deadline = Clock::now() + ABudget;
  size_t Taken = 0;
  while (FNextPending < FPendingEvents.size() &&
         (ABudget.count() == 0 || Taken == 0 || Clock::now() < Deadline)) {
    const TScanEvent &Event = FPendingEvents[FNextPending++];
    if (FRookwell != nullptr) {
      FRookwell->TakeOver(Event);
      Report(Event);
    }
    ++Taken;
  }
  if (FProgress)
    emit Progress(*std::exchange(FProgress, std::nullopt));
  if (Taken > 0)
    emit CatalogueChanged();
  return Taken;
}

void TScanController::Report(const TScanEvent &AEvent) {
  switch (AEvent.Kind) {
  case TScanEventKind::ekStage:
    FProgress.reset();
    emit StageStarted(AEvent.Stage, AEvent.Total);
    break;
  case TScanEventKind::ekListing:
    emit EnginesFound(AEvent.Done);
    break;
  case TScanEventKind::ekExeInfo:
  case TScanEventKind::ekProbed:
    // Reported once per slice, not once per engine.
    FProgress = AEvent.Done;
    break;
  case TScanEventKind::ekListed:
  case TScanEventKind::ekGone:
  case TScanEventKind::ekProbeStarted:
  case TScanEventKind::ekStored:
    break;
  }
}

void TScanController::ScanEnded(unsigned AScanNumber, const std::exception_ptr &AError) {
  // Stop has ended this scan already, and a new one may run by now.
  if (!FScan || AScanNumber != FScanNumber)
    return;
  if (FWorker.joinable())
    FWorker.join();
  FWorkerEnded = true;
  FScanError = AError;
  // What the worker found before it ended still counts; the scan ends when
  // it is taken over.
  TakeOverScanEvents();
}

void TScanController::EndScan() {
  if (FWorker.joinable())
    FWorker.join();
  TakeOverQueued(std::chrono::milliseconds(0));
  const bool Declined = FScan && FScan->ProbeDeclined();
  FScan.reset();
  FProbeAnswer.reset();
  FRunning = false;
  emit Finished(Declined, std::exchange(FScanError, nullptr));
}

void TScanController::Cancel() {
  if (!FRunning || !FScan)
    return;
  FScan->Cancel();
  if (FProbeAnswer)
    FProbeAnswer->Give(false);
}

void TScanController::Stop() {
  if (!FRunning)
    return;
  Cancel();
  EndScan();
}

} // namespace rw
