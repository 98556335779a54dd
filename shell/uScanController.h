// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a scan of the catalogue on a worker thread and reports it through
// signals, so that the window only shows what it hears.
//
// The worker never writes the catalogue: what it finds comes back to the
// controller's thread as values, which the catalogue takes over there, a
// few milliseconds at a time, however large the tree. Before the probe
// starts any program, the controller asks (ProbeQuestion) unless the root
// was allowed before, and the worker waits for the answer; a cancel
// answers No.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rw {

class TCatalogueStore;
class TProbeAnswer;
class TRookwell;
class TScanPipeline;
struct TScanEvent;
enum class TScanStage;

class TScanController : public QObject {
  Q_OBJECT

public:
  explicit TScanController(QObject *AParent = nullptr);
  // A running scan is cancelled and waited for.
  ~TScanController() override;

  // The catalogue the scans fill; not owned. Changing it stops a running
  // scan first.
  void SetRookwell(TRookwell *AValue);
  // The remembered catalogue the scans use; not owned, may be null.
  void SetStore(TCatalogueStore *AValue) { FStore = AValue; }
  // Probes at once in a scan; 0 takes the probe pass's default.
  void SetProbeJobs(unsigned AValue) { FProbeJobs = AValue; }
  // The roots whose probe the user has allowed once: they are not asked
  // about again, unless they hold the system's own programs.
  const std::vector<std::string> &ConfirmedRoots() const { return FConfirmedRoots; }
  void SetConfirmedRoots(std::vector<std::string> AValue) { FConfirmedRoots = std::move(AValue); }

  // True from Start until Finished.
  bool Running() const { return FRunning; }
  // Starts a scan of the catalogue that ASetUp adjusts; false when one
  // runs or there is no catalogue. Raises when the catalogue has no root
  // folder.
  bool Start(const std::function<void(TScanPipeline &)> &ASetUp);
  // The user's answer to ProbeQuestion AQuestion; an answer to a question
  // no longer open is ignored. A yes to a root outside the system's
  // program folders is remembered.
  void AnswerProbe(unsigned AQuestion, bool AYes);
  // Asks a running scan to stop and returns at once; Finished comes when
  // its probes have closed their engines. An open question is answered No.
  void Cancel();
  // Cancels a running scan and waits for its worker.
  void Stop();

signals:
  void Started();
  // A stage begins with ATotal engines (0 while the listing cannot know).
  void StageStarted(rw::TScanStage AStage, size_t ATotal);
  // The listing has found AFound engines so far.
  void EnginesFound(size_t AFound);
  // The stage at hand has finished ADone engines; once per slice.
  void Progress(size_t ADone);
  // The catalogue has taken over a slice of findings.
  void CatalogueChanged();
  // May the probe of ARoot start the programs AEngines? ASystemFolder:
  // ARoot holds the system's own programs. Answer with AnswerProbe.
  void ProbeQuestion(unsigned AQuestion, const std::string &ARoot,
                     const std::vector<std::string> &AEngines, bool ASystemFolder);
  // The scan has ended: finished, cancelled or failed with AError.
  // AProbeDeclined: it ended before the probe, and no program was started.
  void Finished(bool AProbeDeclined, const std::exception_ptr &AError);

private:
  bool RootConfirmed(const std::string &ARoot) const;
  // Makes AScan ask before its probe, unless its root was allowed before.
  void AskBeforeProbe(TScanPipeline &AScan);
  // Worker thread: the question, asked on the controller's thread; returns
  // its answer, or No once the scan is cancelled.
  bool WaitForProbeAnswer(const std::shared_ptr<TProbeAnswer> &AAnswer, unsigned AQuestion,
                          const std::string &ARoot, const std::vector<std::string> &AEngines,
                          bool ASystemFolder);

  // Worker thread: queues what the scan found.
  void PostScanEvent(const TScanEvent &AEvent);
  // Asks the controller's thread to take over what is queued, once.
  void RequestTakeOver();
  // The catalogue takes over what is queued, for a slice of time at most,
  // and asks for the rest to follow; the scan ends, in a turn of its own,
  // once its worker is done and nothing is left.
  void TakeOverScanEvents();
  // Takes over queued events until the time ABudget is spent (no limit
  // when it is zero); returns how many.
  size_t TakeOverQueued(std::chrono::milliseconds ABudget);
  void Report(const TScanEvent &AEvent);
  // The worker of scan AScanNumber is done; AError is what it raised.
  void ScanEnded(unsigned AScanNumber, const std::exception_ptr &AError);
  void EndScan();

  TRookwell *FRookwell = nullptr;
  TCatalogueStore *FStore = nullptr;
  unsigned FProbeJobs = 0;
  std::vector<std::string> FConfirmedRoots;

  bool FRunning = false;
  std::unique_ptr<TScanPipeline> FScan;
  // The answer the running scan's worker waits for before its probe, when
  // it asks, and what it asks about.
  std::shared_ptr<TProbeAnswer> FProbeAnswer;
  std::string FProbeRoot;
  bool FProbeSystemFolder = false;
  std::thread FWorker;
  // Counts the scans, so that the end of a scan that was stopped and
  // waited for is not taken for the end of a later one, nor an answer to
  // its question for the next one's.
  unsigned FScanNumber = 0;

  // What the worker found and has not been taken over yet; one request to
  // take it over waits in the thread's queue at most.
  std::mutex FEventLock;
  std::vector<TScanEvent> FEvents;
  std::atomic<bool> FEventsPosted{false};
  // What was taken from the queue and waits for its turn; the worker of the
  // running scan is done, with this error.
  std::vector<TScanEvent> FPendingEvents;
  size_t FNextPending = 0;
  bool FWorkerEnded = false;
  std::exception_ptr FScanError;
  // The progress of the stage at hand, reported once per slice.
  std::optional<size_t> FProgress;
};

} // namespace rw
