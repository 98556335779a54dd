// The main window: the engine catalogue as a grid, one row per engine, and
// the commands to scan, choose the root folder, edit an engine's options and
// open its traffic log.
//
// The probe pass of a scan runs on a worker thread so the window keeps
// answering. While a record is being probed, the worker owns every field the
// probe writes; the window then shows only what the probe leaves alone.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

class QAction;
class QLabel;
class QPushButton;
class QRect;

namespace rw {

class TArguments;
class TCellValue;
class TDView;
class TEngine;
class TLongOperation;
class TLongOperationUI;
class TProbePass;
class TRookwell;
struct TProbeEvent;

class TfMain : public QMainWindow {
  Q_OBJECT

public:
  // The folder browser: owner, title and start folder in; the chosen folder
  // out, or "" when the user cancelled.
  using TFolderChooser = std::function<std::string(QWidget *AOwner, const std::string &ATitle,
                                                   const std::string &AStartFolder)>;
  // The options dialog; true when closed with OK.
  using TOptionsEditor =
      std::function<bool(const std::string &ACaption, TArguments &AArguments, QWidget *AOwner)>;
  // Opens a file with the desktop's application for it.
  using TFileOpener = std::function<void(const std::string &AFileName)>;

  explicit TfMain(QWidget *AParent = nullptr);
  // A running scan is cancelled and waited for before anything is saved.
  ~TfMain() override;

  TRookwell *Rookwell() const { return FRookwell; }
  // The catalogue is not owned. Changing it (also to null) first stops a
  // running scan, so the owner can free the old catalogue afterwards.
  void SetRookwell(TRookwell *AValue);

  TDView *DView1() const { return FDView1; }
  QAction *AutoScan1() const { return FAutoScan1; }
  QAction *ConfigureEngine1() const { return FConfigureEngine1; }
  QAction *OpenLogFile1() const { return FOpenLogFile1; }
  QAction *EngineRootFolder1() const { return FEngineRootFolder1; }
  QPushButton *CancelButton() const { return FCancelButton; }
  TLongOperationUI *LongOperationUI() const { return FLongOperationUI; }

  // The grid's cell callback: the cell of column AColIndex for the engine
  // at index ARowIndex of the catalogue.
  void DView1GetDataEx(TDView *ASender, TCellValue &AData, int AColIndex, int ARowIndex,
                       const QRect &ARect);

  void AutoScan1Click();
  void ConfigureEngine1Click();
  void OpenLogFile1Click();
  void EngineRootFolder1Click();
  void DView1DblClick(TDView *ASender);

  // True from "Auto Scan..." until its probe pass has ended.
  bool Scanning() const { return FScanning; }
  // Asks a running probe pass to stop; the scan ends when its probes have
  // closed their engines.
  void CancelScan();
  // Cancels a running scan and waits for its worker thread.
  void StopScan();

  // Replaceable for tests; the defaults are the system's folder browser,
  // the generated options dialog and the desktop's file opener.
  void SetFolderChooser(TFolderChooser AValue) { FFolderChooser = std::move(AValue); }
  void SetOptionsEditor(TOptionsEditor AValue) { FOptionsEditor = std::move(AValue); }
  void SetFileOpener(TFileOpener AValue) { FFileOpener = std::move(AValue); }
  // Probes at once in a scan; 0 takes the probe pass's default.
  void SetProbeJobs(unsigned AValue) { FProbeJobs = AValue; }

  // Where the folder browser starts: ARootDirectory resolved against
  // ABaseFolder and, when that folder is missing, its nearest existing
  // parent.
  static std::string StartFolder(const std::string &ARootDirectory, const std::string &ABaseFolder);

signals:
  // A scan has ended, finished, cancelled or failed.
  void ScanFinished();

protected:
  void showEvent(QShowEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;

private:
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void CreateMenu();
  void CreateColumns();
  void CreateStatusBar();

  void StartProbePass();
  // Worker thread: keeps the set of records under probe.
  void ProbeProgress(const TProbeEvent &AEvent);
  // Main thread: shows the progress the worker has posted.
  void ShowProbeProgress();
  // Main thread: the worker of pass APassNumber is done; AError is what the
  // pass raised.
  void ProbePassFinished(unsigned APassNumber, const std::exception_ptr &AError);
  void EndScan();
  void SetScanning(bool AValue);

  // The engine of a grid row, or null; when it is under probe, or when a
  // scan runs and it was not probed yet (AProbedOnly), null too. Call with
  // FBusyLock held.
  TEngine *EngineAt(int ARowIndex, bool AProbedOnly) const;
  // For a record under probe, the fields the probe does not write.
  static void ProbeFreeCell(const TEngine &AEngine, TCellValue &AData, int AColIndex,
                            int ARowIndex);
  static void FullCell(const TEngine &AEngine, TCellValue &AData, int AColIndex, int ARowIndex);

  TRookwell *FRookwell = nullptr;
  TDView *FDView1 = nullptr;
  QAction *FAutoScan1 = nullptr;
  QAction *FConfigureEngine1 = nullptr;
  QAction *FOpenLogFile1 = nullptr;
  QAction *FEngineRootFolder1 = nullptr;
  TLongOperationUI *FLongOperationUI = nullptr;
  QPushButton *FCancelButton = nullptr;

  TFolderChooser FFolderChooser;
  TOptionsEditor FOptionsEditor;
  TFileOpener FFileOpener;
  unsigned FProbeJobs = 0;

  bool FScanning = false;
  bool FCancelRequested = false;
  std::unique_ptr<TLongOperation> FLongOperation;
  std::unique_ptr<TProbePass> FPass;
  std::thread FWorker;
  // Counts the passes, so that the end of a pass that was stopped and
  // waited for is not taken for the end of a later one.
  unsigned FPassNumber = 0;

  // Guards FBusy and FProbed, and every read of a record's probed fields
  // while a pass runs: the pass announces a probe under it before the probe
  // writes anything.
  mutable std::mutex FBusyLock;
  std::unordered_set<const TEngine *> FBusy;
  std::unordered_set<const TEngine *> FProbed;
  std::atomic<size_t> FFinished{0};
  std::atomic<size_t> FTotal{0};
  // One progress update waits in the main thread's queue at most.
  std::atomic<bool> FProgressPosted{false};
};

} // namespace rw
