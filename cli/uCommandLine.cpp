// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/uCommandLine.h"

#include "catalogue/uCatalogueStore.h"
#include "catalogue/uMatchExport.h"
#include "catalogue/uRookwell.h"
#include "catalogue/uRootSafety.h"
#include "catalogue/uScanExclusions.h"
#include "catalogue/uScanPipeline.h"
#include "cli/uCatalogueOutput.h"
#include "cli/uChangesOutput.h"
#include "cli/uConsoleOutput.h"
#include "cli/uDisplayWidth.h"
#include "cli/uTerminalTable.h"
#include "platform/uAscii.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uProcess.h"
#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "services/uSandbox.h"
#include "services/uSandboxShares.h"
#include "services/uText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rw {

namespace {

// How the catalogue is to be printed, as the command line says it.
struct TOutputChoice {
  std::string Format = "table";
  std::string Sort; // columns, comma-separated; empty: by name
  bool Reverse = false;
  bool Wide = false; // every column, every cell whole
  size_t Width = 0;  // the terminal's, 0 when the output goes elsewhere
  // Whether output that goes elsewhere than a terminal still gets a table
  // as wide as one: neither --format nor --header asked for what a script
  // reads. Asked once the command line is read.
  std::function<bool()> PipeTable;
  std::string Header = "captions"; // CSV's first line: "captions" or "keys"
};

struct TScanCommand {
  std::vector<std::string> Roots;   // folders and engine files; none: the saved root folder
  std::vector<std::string> Exclude; // globs the listing passes over
  TOutputChoice Output;
  bool NoProbe = false;
  std::string KeepLogs;
  bool Force = false; // probe even a system program folder
  bool Progress = false;
  unsigned Jobs = 0; // 0: the probe pass's default
  int OutputFd = -1; // the descriptor behind the output, watched for its reader going
  bool NoSandbox = false;
  std::vector<std::string> Shares; // folders the engines are shown besides the saved ones
  bool Reprobe = false; // probe even the engines that are unchanged since their stored probe
  bool Rebuild = false; // set a stored catalogue that cannot be used aside
  bool Changes = false; // print only what changed since the last scan
  // The engines' bounds over the saved ones; 0 turns one off.
  std::optional<uint32_t> MaxProcesses;
  std::optional<uint64_t> MaxMemoryMB;
  std::optional<uint64_t> TmpfsSizeMB;
};

struct TListCommand {
  std::vector<std::string> Roots; // folders and engine files; none: every stored engine
  TOutputChoice Output;
  bool Rebuild = false;
  std::string Status; // "ok", "failed" or a text the Status holds; "": every engine
};

struct TExportCommand {
  std::string Root;
  std::string Format = "cutechess";
  std::string Into; // a Cute Chess engines file to merge into
  bool All = false; // every engine, not only those whose Status is OK
};

// The last signal that asked us to stop, and how many came. The first stops
// the probe: the engines are closed and the catalogue probed so far is
// printed. A second one ends the program at once, but still closes the
// engines and removes the temporary folder.
std::atomic<int> GSignal{0};
std::atomic<int> GSignals{0};
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnStopSignal(int ASignal) {
  GSignal.store(ASignal);
  GSignals.fetch_add(1);
}

class TStopSignals {
public:
  TStopSignals() {
    GSignal.store(0);
    GSignals.store(0);
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    for (size_t I = 0; I < std::size(StopSignals); ++I)
      sigaction(StopSignals[I], &Action, &FOld[I]);
  }
  ~TStopSignals() {
    for (size_t I = 0; I < std::size(StopSignals); ++I)
      sigaction(StopSignals[I], &FOld[I], nullptr);
  }
  TStopSignals(const TStopSignals &) = delete;
  TStopSignals &operator=(const TStopSignals &) = delete;

private:
  struct sigaction FOld[std::size(StopSignals)]{};
};

// True when the reader of the pipe or socket ADescriptor has gone.
bool ReaderGone(int ADescriptor) {
  if (ADescriptor < 0)
    return false;
  pollfd Poll{ADescriptor, 0, 0};
  return poll(&Poll, 1, 0) == 1 && (Poll.revents & (POLLERR | POLLHUP)) != 0;
}

// A signal handler may only set a flag, so this thread acts on the flags,
// and on the output's reader going, for as long as the scan command runs.
class TStopWatcher {
public:
  TStopWatcher(int AOutputFd, std::function<void()> AStop)
      : FOutputFd(AOutputFd), FStop(std::move(AStop)), FThread([this] { Watch(); }) {}
  ~TStopWatcher() {
    {
      std::lock_guard<std::mutex> Lock(FLock);
      FDone = true;
    }
    FDoneChanged.notify_all();
    FThread.join();
  }
  TStopWatcher(const TStopWatcher &) = delete;
  TStopWatcher &operator=(const TStopWatcher &) = delete;

  bool OutputGone() const { return FOutputGone.load(); }

private:
  void Watch() {
    std::unique_lock<std::mutex> Lock(FLock);
    while (!FDone) {
      if (GSignals.load() > 1) {
        KillAllChildren();
        RemoveProcessTempFolder();
        std::_Exit(128 + GSignal.load());
      }
      if (!FOutputGone.load() && ReaderGone(FOutputFd))
        FOutputGone.store(true);
      if (GSignals.load() > 0 || FOutputGone.load())
        FStop();
      // A signal handler can only set a flag, so the flags are looked at
      // every 20 ms; the end of the command wakes the thread at once.
      FDoneChanged.wait_for(Lock, std::chrono::milliseconds(20));
    }
  }

  int FOutputFd;
  std::function<void()> FStop;
  std::mutex FLock;
  std::condition_variable FDoneChanged;
  bool FDone = false;
  std::atomic<bool> FOutputGone{false};
  std::thread FThread;
};

// Every message of the program begins with its name, so that a script's
// log tells who said it.
constexpr const char *Said = "rookwell-cli: ";

void WriteError(std::ostream &AErr, const std::exception_ptr &AError) {
  std::vector<std::string> Messages = ExceptionMessages(AError);
  for (size_t I = 0; I < Messages.size(); ++I)
    AErr << (I > 0 ? "\n" : Said) << Messages[I];
  AErr << '\n';
}

// The saved sandbox settings, and the command line's word over them; says
// once when engines are to run without the sandbox.
void ApplySandboxSettings(const TScanCommand &ACommand, std::ostream &AErr) {
  TSandboxSettings Settings;
  RWSandboxSettings(IniFile(), Settings, false);
  if (ACommand.NoSandbox)
    Settings.Enabled = false;
  for (const std::string &Share : ACommand.Shares)
    Settings.Shares.push_back(SharePath(Share));
  constexpr uint64_t MB = uint64_t(1) << 20;
  if (ACommand.MaxProcesses)
    Settings.Bounds.MaxProcesses = *ACommand.MaxProcesses;
  if (ACommand.MaxMemoryMB)
    Settings.Bounds.MaxMemory = *ACommand.MaxMemoryMB * MB;
  if (ACommand.TmpfsSizeMB)
    Settings.Bounds.TmpfsSize = *ACommand.TmpfsSizeMB * MB;
  SetSandboxSettings(Settings);
  // A sandbox that is wanted but missing is refused later, not warned about.
  if (ACommand.NoProbe || SandboxMissing())
    return;
  if (const std::string Notice = SandboxNotice(); !Notice.empty()) {
    LogMessage(Notice, TMessageLevel::mlWarning);
    AErr << Said << "warning: " << Notice << '\n';
  }
}

// A folder for the kept logs, made absolute, with its separator.
std::string LogFolderArgument(const std::string &AFolder) {
  return WithTrailingSeparator(AbsolutePath(AFolder));
}

constexpr std::pair<const char *, TOutputFormat> FormatNames[] = {
    {"table", TOutputFormat::ofTable},
    {"csv", TOutputFormat::ofCsv},
    {"json", TOutputFormat::ofJson},
    {"jsonl", TOutputFormat::ofJsonl},
};

std::optional<TOutputFormat> FormatNamed(std::string_view AName) {
  for (const auto &[Name, Format] : FormatNames)
    if (SameTextAscii(AName, Name))
      return Format;
  return std::nullopt;
}

TCatalogueOutputOptions OutputOptions(const TOutputChoice &AChoice, bool AWithProbe) {
  TCatalogueOutputOptions Result;
  Result.Format = FormatNamed(AChoice.Format).value_or(TOutputFormat::ofTable);
  Result.WithProbe = AWithProbe;
  if (!AChoice.Sort.empty())
    Result.SortBy = SortColumns(AChoice.Sort);
  Result.Reverse = AChoice.Reverse;
  // Through a pipe or into a file, the table stays one a person reads (a
  // pager, grep); scripts say --format.
  const bool Piped = AChoice.Width == 0 && AChoice.PipeTable && AChoice.PipeTable();
  Result.Width = AChoice.Wide ? 0 : Piped ? PipeTableWidth() : AChoice.Width;
  Result.KeyHeader = AChoice.Header == "keys";
  return Result;
}

// "3 of 12 probed, 2 running: Stockfish 15.1 (4.2 s)" on one terminal line,
// redrawn in place twice a second while engines run, so that a long probe
// shows as one: the engine named is the one that has run longest. The line
// fits the terminal; a terminal without cursor control (TERM=dumb) gets it
// overwritten with blanks. The line is cleared when the scan ends.
class TProgressLine {
public:
  TProgressLine(std::ostream &AErr, bool AEnabled) : FErr(AErr), FEnabled(AEnabled) {
    const char *Term = std::getenv("TERM");
    FPlain = Term == nullptr || std::string_view(Term) == "dumb";
    const size_t Width = TerminalWidth(STDERR_FILENO);
    // The last column stays free: a line that fills it wraps on some terminals.
    FWidth = Width > 1 ? Width - 1 : 79;
    if (FEnabled)
      FTicker = std::jthread([this](std::stop_token AStop) { Tick(AStop); });
  }
  ~TProgressLine() {
    if (FTicker.joinable()) {
      FTicker.request_stop();
      FWake.notify_all();
      FTicker.join();
    }
    Clear();
  }
  TProgressLine(const TProgressLine &) = delete;
  TProgressLine &operator=(const TProgressLine &) = delete;

  void Show(const TScanEvent &AEvent, const TEngine &AEngine) {
    if (!FEnabled)
      return;
    std::lock_guard Guard(FLock);
    FDone = AEvent.Done;
    FTotal = AEvent.Total;
    if (AEvent.Kind == TScanEventKind::ekProbeStarted)
      FRunning[AEvent.Index] = {
          VisibleText(AEngine.Name().empty() ? AEngine.FileName() : AEngine.Name()),
          std::chrono::steady_clock::now()};
    else
      FRunning.erase(AEvent.Index);
    FText.clear();
    Draw();
  }
  void ShowText(const std::string &AText) {
    if (!FEnabled)
      return;
    std::lock_guard Guard(FLock);
    FText = AText;
    Draw();
  }
  void Clear() {
    std::lock_guard Guard(FLock);
    if (FShownWidth > 0)
      FErr << (FPlain ? "\r" + std::string(FShownWidth, ' ') + "\r" : std::string("\r\x1b[K"))
           << std::flush;
    FShownWidth = 0;
  }

private:
  struct TRunning {
    std::string Name;
    std::chrono::steady_clock::time_point Start;
  };

  void Tick(std::stop_token AStop) {
    std::unique_lock Guard(FLock);
    while (!AStop.stop_requested()) {
      FWake.wait_for(Guard, std::chrono::milliseconds(500));
      if (!AStop.stop_requested() && !FRunning.empty() && FText.empty())
        Draw();
    }
  }

  // The line as it stands, under FLock.
  std::string Line() const {
    if (!FText.empty())
      return FText;
    std::string Result = std::to_string(FDone) + " of " + std::to_string(FTotal) + " probed";
    if (FRunning.empty())
      return Result;
    const auto Longest =
        std::min_element(FRunning.begin(), FRunning.end(), [](const auto &A, const auto &B) {
          return A.second.Start < B.second.Start;
        });
    char Elapsed[32];
    std::snprintf(
        Elapsed, sizeof(Elapsed), "%.1f s",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Longest->second.Start)
            .count());
    return Result + ", " + std::to_string(FRunning.size()) + " running: " + Longest->second.Name +
           " (" + Elapsed + ")";
  }

  void Draw() {
    std::string Text = Line();
    Text = Text.substr(0, FittingPrefix(Text, FWidth));
    const size_t Width = DisplayWidth(Text);
    if (FPlain)
      FErr << "\r" << Text << std::string(FShownWidth > Width ? FShownWidth - Width : 0, ' ');
    else
      FErr << "\r\x1b[K" << Text;
    FErr << std::flush;
    FShownWidth = std::max<size_t>(Width, 1);
  }

  std::ostream &FErr;
  bool FEnabled;
  bool FPlain = false;
  size_t FWidth = 79;
  std::mutex FLock;
  std::condition_variable FWake;
  std::map<size_t, TRunning> FRunning;
  size_t FDone = 0;
  size_t FTotal = 0;
  std::string FText;
  size_t FShownWidth = 0;
  std::jthread FTicker;
};

// The record AEvent is about, when it says that the record is done: its
// probe ended or was taken over from the store, or, without a probe, its
// version information was read. Null for any other event.
const TEngine *DoneEngine(const TRookwell &ACatalogue, const TScanEvent &AEvent, bool ANoProbe) {
  using enum TScanEventKind;
  const bool Done =
      ANoProbe ? AEvent.Kind == ekExeInfo : AEvent.Kind == ekProbed || AEvent.Kind == ekStored;
  const auto &Engines = ACatalogue.Engines();
  if (!Done || AEvent.Index >= Engines.size() ||
      Engines[AEvent.Index]->FileName() != AEvent.FileName)
    return nullptr;
  return Engines[AEvent.Index].get();
}

// Runs the scan until it ends or is stopped; false when it was stopped.
// AOnDone, when set, gets each record as soon as it is done.
// AGone gets the engines the scan found gone.
bool RunPipeline(TRookwell &ACatalogue, const TScanCommand &ACommand, std::ostream &AErr,
                 TScanPipeline &AScan, const std::function<void(const TEngine &)> &AOnDone,
                 std::vector<TFileName> &AGone) {
  AScan.SetJobs(ACommand.Jobs);
  // A remembered engine's traffic log is written out only to be kept.
  AScan.SetRestoreTrafficLogs(!ACommand.KeepLogs.empty());
  if (ACommand.NoProbe)
    AScan.SetLastStage(TScanStage::ssExeInfo);
  TProgressLine Progress(AErr, ACommand.Progress);
  AScan.SetOnEvent([&](const TScanEvent &AEvent) {
    ACatalogue.TakeOver(AEvent);
    if (AEvent.Kind == TScanEventKind::ekGone)
      for (const TEngineFile &File : AEvent.Files)
        AGone.push_back(File.FileName);
    if (AEvent.Kind == TScanEventKind::ekProbeStarted || AEvent.Kind == TScanEventKind::ekProbed)
      Progress.Show(AEvent, *ACatalogue.Engines()[AEvent.Index]);
    if (AEvent.Kind == TScanEventKind::ekStage && AEvent.Stage == TScanStage::ssWine)
      Progress.ShowText("Preparing Wine for " + std::to_string(AEvent.Total) + " Windows engine" +
                        (AEvent.Total == 1 ? "" : "s") + "...");
    if (const TEngine *Done = DoneEngine(ACatalogue, AEvent, ACommand.NoProbe); Done && AOnDone)
      AOnDone(*Done);
  });
  AScan.Run();
  return !AScan.Cancelled();
}

// Copies AEngine's traffic log into AFolder, made when missing; returns the
// copy, or "" when the record has no log.
std::string KeepLog(const TEngine &AEngine, const std::string &AFolder) {
  const std::string Log = AEngine.LogFileName();
  if (Log.empty())
    return {};
  const std::string Folder = LogFolderArgument(AFolder);
  ForceFolders(Folder);
  std::string Copy = Folder + std::filesystem::path(Log).filename().string();
  std::filesystem::copy_file(Log, Copy, std::filesystem::copy_options::overwrite_existing);
  return Copy;
}

// Copies every traffic log into AFolder; returns where each record's went.
std::map<const TEngine *, std::string> KeepLogs(const TRookwell &ACatalogue,
                                                const std::string &AFolder) {
  std::map<const TEngine *, std::string> Result;
  for (const auto &Engine : ACatalogue.Engines())
    if (std::string Copy = KeepLog(*Engine, AFolder); !Copy.empty())
      Result[Engine.get()] = std::move(Copy);
  return Result;
}

// Writes AText to AOut; false, with a message, when the output cannot
// take it (a full disk, a closed descriptor).
bool WriteOutput(std::ostream &AOut, const std::string &AText, std::ostream &AErr) {
  if (AText.empty())
    return true; // what was written as it came has said its own failure
  errno = 0;
  AOut << AText;
  AOut.flush();
  if (AOut)
    return true;
  const int Error = errno;
  AErr << Said << "cannot write the output"
       << (Error != 0 ? ": " + SystemErrorText(Error) : std::string()) << '\n';
  return false;
}

// A JSON line for each record as soon as it is done, so that a script reads
// along while slow engines are still probed; at the end the records the
// scan did not get to (when it was stopped), so that none is missing. An
// output that fails (a full disk) is said once and stops the scan: nobody
// gets what it would find.
class TJsonLines {
public:
  TJsonLines(std::ostream &AOut, std::ostream &AErr, TExportOptions AOptions,
             std::string ALogFolder, std::function<void()> AOnWriteFailed)
      : FOut(AOut), FErr(AErr), FOptions(std::move(AOptions)), FLogFolder(std::move(ALogFolder)),
        FOnWriteFailed(std::move(AOnWriteFailed)) {}

  void Write(const TEngine &AEngine) {
    if (FWriteFailed || !FWritten.insert(AEngine.FileName()).second)
      return;
    // A log folder that cannot be made is said once, after the catalogue.
    if (!FLogFolder.empty() && !FError) {
      try {
        if (std::string Copy = KeepLog(AEngine, FLogFolder); !Copy.empty())
          FOptions.KeptLogs[&AEngine] = std::move(Copy);
      } catch (...) {
        FError = std::current_exception();
      }
    }
    std::ostringstream Line;
    WriteJsonLine(Line, AEngine, FOptions);
    if (!WriteOutput(FOut, Line.str(), FErr)) {
      FWriteFailed = true;
      FOnWriteFailed();
    }
  }
  // The first error of the kept logs, if any.
  std::exception_ptr Error() const { return FError; }
  bool WriteFailed() const { return FWriteFailed; }

private:
  std::ostream &FOut;
  std::ostream &FErr;
  TExportOptions FOptions;
  std::string FLogFolder; // empty: the logs are not kept
  std::function<void()> FOnWriteFailed;
  std::set<std::string> FWritten;
  std::exception_ptr FError;
  bool FWriteFailed = false;
};

// The remembered catalogue, or none when it cannot be used: then why, and
// what to do, is said on AErr. ARebuild first sets such a file aside.
std::unique_ptr<TCatalogueStore> OpenStore(bool ARebuild, std::ostream &AErr) {
  const std::string FileName = TCatalogueStore::DefaultFileName();
  auto GoOnWithout = [&AErr](const std::exception &AError, bool ACanRebuild) {
    LogMessage(AError.what(), TMessageLevel::mlWarning);
    AErr << Said << "warning: " << AError.what()
         << "\nThe scan goes on without the stored catalogue"
         << (ACanRebuild ? "; pass --rebuild to set it aside and start a new one.\n" : ".\n");
  };
  try {
    return std::make_unique<TCatalogueStore>(FileName);
  } catch (const ECatalogueStoreError &E) {
    if (!ARebuild) {
      GoOnWithout(E, true);
      return nullptr;
    }
  } catch (const std::exception &E) {
    // A folder that cannot be made, say: nothing to rebuild.
    GoOnWithout(E, false);
    return nullptr;
  }
  const std::string Aside = TCatalogueStore::SetAside(FileName);
  AErr << Said << "the stored catalogue that could not be used is now \"" << Aside
       << "\"; a new one is started.\n";
  return std::make_unique<TCatalogueStore>(FileName);
}

// What one ROOT of the command line names: a folder to list and scan, or
// engine files that lie in one folder.
struct TScanTarget {
  std::string Folder;           // absolute, with its trailing separator
  std::vector<TFileName> Files; // none: the whole folder
};

// The targets of AArguments in their order; engine files in one folder
// share a target. Raises, before anything is printed, for a ROOT that does
// not exist, or a file that is no engine.
std::vector<TScanTarget> ScanTargets(const std::vector<std::string> &AArguments) {
  std::vector<TScanTarget> Result;
  for (const std::string &Argument : AArguments) {
    const std::string Path = AbsolutePath(Argument);
    struct stat St;
    if (stat(Path.c_str(), &St) != 0)
      throw Exception(Argument + ": " + SystemErrorText(errno));
    if (S_ISDIR(St.st_mode)) {
      TScanTarget Folder{TRookwell::AbsoluteRoot(Path), {}};
      if (std::none_of(Result.begin(), Result.end(), [&Folder](const TScanTarget &A) {
            return A.Folder == Folder.Folder && A.Files.empty();
          }))
        Result.push_back(std::move(Folder));
      continue;
    }
    if (!S_ISREG(St.st_mode) || !(HasExeExtension(Path) || IsEngineExecutable(Path)))
      throw Exception("\"" + Argument +
                      "\" is neither a folder nor an engine (an executable program or script, "
                      "or a Windows .exe).");
    const std::string Folder = FolderOf(Path);
    auto Same = std::find_if(Result.begin(), Result.end(), [&Folder](const TScanTarget &A) {
      return A.Folder == Folder && !A.Files.empty();
    });
    if (Same == Result.end())
      Result.push_back({Folder, {Path}});
    else if (std::find(Same->Files.begin(), Same->Files.end(), Path) == Same->Files.end())
      Same->Files.push_back(Path);
  }
  return Result;
}

// The folder the table shows paths relative to: the one target's.
std::string PathBaseOf(const std::vector<TScanTarget> &ATargets) {
  return ATargets.size() == 1 ? ATargets[0].Folder : std::string();
}

// "No engines found below /a/, /b/": said when a command found none.
void SayNoEngines(std::ostream &AErr, const std::vector<TScanTarget> &ATargets) {
  std::string Where;
  for (const TScanTarget &Target : ATargets)
    Where += (Where.empty() ? "" : ", ") + Target.Folder;
  AErr << Said << "No engines found below " << Where << '\n';
}

// AOut gets the catalogue at the end; ALive the lines written as the scan
// goes (JSON lines).
int RunScan(const TScanCommand &ACommand, std::ostream &AOut, std::ostream &ALive,
            std::ostream &AErr) {
  TCatalogueOutputOptions Options = OutputOptions(ACommand.Output, !ACommand.NoProbe);
  // A root named on the command line is for this run only; without one the
  // saved root folder is used.
  std::vector<TScanTarget> Targets;
  if (ACommand.Roots.empty()) {
    TRookwell Saved;
    Saved.RWRootDirectory(IniFile(), false);
    Targets = ScanTargets({TRookwell::AbsoluteRoot(Saved.RootDirectory())});
  } else {
    Targets = ScanTargets(ACommand.Roots);
  }
  Options.PathBase = PathBaseOf(Targets);
  ApplySandboxSettings(ACommand, AErr);
  // Engines named one by one were chosen; a folder would start everything
  // in it.
  for (const TScanTarget &Target : Targets)
    if (Target.Files.empty() && !ACommand.NoProbe && !ACommand.Force &&
        IsSystemProgramFolder(Target.Folder)) {
      AErr << Said << '"' << Target.Folder
           << "\" is a system program folder: probing it would start every program in it. Pass "
              "--force to probe it anyway, or --no-probe to only list it.\n";
      return 1;
    }
  // Engines are untrusted programs: without the sandbox they run only when
  // the user says so.
  if (!ACommand.NoProbe && SandboxMissing()) {
    const std::string Remedy = SandboxRemedy();
    AErr << Said << "Engines are not started without a sandbox: " << SandboxUnavailable() << ". "
         << (Remedy.empty() ? "Pass" : Remedy + ", or pass")
         << " --no-sandbox to run the engines unprotected.\n";
    return 1;
  }
  // A listing only looks; the catalogue remembers probes.
  std::unique_ptr<TCatalogueStore> Store;
  if (!ACommand.NoProbe)
    Store = OpenStore(ACommand.Rebuild, AErr);
  TScanExclusions Exclusions;
  for (const std::string &Glob : ACommand.Exclude)
    Exclusions.Add(Glob);

  // The scan under way, for the watcher to cancel; after a stop no further
  // target is scanned.
  std::mutex Running;
  TScanPipeline *Current = nullptr;
  bool Stopped = false;
  TStopWatcher Watcher(ACommand.OutputFd, [&] {
    std::lock_guard<std::mutex> Lock(Running);
    Stopped = true;
    if (Current != nullptr)
      Current->Cancel();
  });
  std::optional<TJsonLines> Lines;
  std::function<void(const TEngine &)> OnDone;
  if (Options.Format == TOutputFormat::ofJsonl && !ACommand.Changes) {
    Lines.emplace(ALive, AErr, Options, ACommand.KeepLogs, [&] {
      std::lock_guard<std::mutex> Lock(Running);
      Stopped = true;
      if (Current != nullptr)
        Current->Cancel();
    });
    OnDone = [&Lines](const TEngine &AEngine) { Lines->Write(AEngine); };
  }
  std::vector<std::unique_ptr<TRookwell>> Catalogues;
  std::vector<const TRookwell *> Done;
  bool Complete = true;
  std::exception_ptr Error;
  std::vector<TFileName> Gone;
  for (const TScanTarget &Target : Targets) {
    auto Catalogue = std::make_unique<TRookwell>();
    Catalogue->SetRootDirectory(Target.Folder);
    TScanPipeline Scan(*Catalogue);
    if (!Target.Files.empty())
      Scan.SetEngines(Target.Files);
    Scan.SetExclusions(Exclusions);
    Scan.SetStore(Store.get());
    Scan.SetReprobe(ACommand.Reprobe);
    {
      std::lock_guard<std::mutex> Lock(Running);
      if (Stopped) {
        Complete = false;
        break;
      }
      Current = &Scan;
    }
    try {
      Complete = RunPipeline(*Catalogue, ACommand, AErr, Scan, OnDone, Gone);
    } catch (...) {
      Error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> Lock(Running);
      Current = nullptr;
    }
    Catalogues.push_back(std::move(Catalogue));
    Done.push_back(Catalogues.back().get());
    if (Error || !Complete)
      break;
  }
  const std::vector<const TEngine *> Engines = EnginesOf(Done);
  // What was probed before the error is still worth its minutes.
  if (Error && Engines.empty())
    std::rethrow_exception(Error);
  if (Watcher.OutputGone())
    return 128 + SIGPIPE; // nobody reads what we would print
  if (Lines) {
    for (const TEngine *Engine : Engines)
      Lines->Write(*Engine);
    if (Lines->WriteFailed())
      return 1; // said once, as it failed
    if (!Error)
      Error = Lines->Error();
  } else {
    if (!ACommand.KeepLogs.empty() && !Error) {
      try {
        for (const TRookwell *Catalogue : Done)
          Options.KeptLogs.merge(KeepLogs(*Catalogue, ACommand.KeepLogs));
      } catch (...) {
        Error = std::current_exception();
      }
    }
    if (ACommand.Changes)
      WriteChanges(AOut, Engines, Gone, ACommand.Output.Format);
    else
      WriteCatalogue(AOut, Engines, Options);
  }
  if (Error) {
    WriteError(AErr, Error);
    AErr << Said << "The catalogue above holds what was found before the error.\n";
    return 1;
  }
  if (!Complete) {
    AErr << Said << "Interrupted: the catalogue holds the engines probed so far.\n";
    return GSignal.load() == 0 || GSignal.load() == SIGINT ? 130 : 128 + GSignal.load();
  }
  if (Engines.empty())
    SayNoEngines(AErr, Targets);
  return 0;
}

// True when AStatus is what "--status AWanted" asks for: "ok", "failed", or
// a text it holds, in any letter case.
bool StatusMatches(const std::string &AStatus, const std::string &AWanted) {
  if (SameTextAscii(AWanted, "ok"))
    return AStatus.starts_with(StatusOK);
  if (SameTextAscii(AWanted, "failed"))
    return !AStatus.starts_with(StatusOK);
  auto Lower = [](std::string AText) {
    std::transform(AText.begin(), AText.end(), AText.begin(),
                   [](unsigned char C) { return char(std::tolower(C)); });
    return AText;
  };
  return Lower(AStatus).find(Lower(AWanted)) != std::string::npos;
}

int RunList(const TListCommand &ACommand, std::ostream &AOut, std::ostream &AErr) {
  const std::vector<TScanTarget> Targets = ScanTargets(ACommand.Roots);
  std::unique_ptr<TCatalogueStore> Store;
  if (ACommand.Rebuild) {
    Store = OpenStore(true, AErr);
  } else {
    try {
      Store = std::make_unique<TCatalogueStore>();
    } catch (const ECatalogueStoreError &E) {
      AErr << Said << E.what() << "\nPass --rebuild to set it aside and start a new one.\n";
      return 1;
    }
  }
  // Numbered in path order ("--sort number").
  TRookwell Catalogue;
  if (Targets.size() == 1 && Targets[0].Files.empty())
    Catalogue.SetRootDirectory(Targets[0].Folder);
  Catalogue.TakeOverStored(*Store);
  auto Named = [&Targets](const TEngine &AEngine) {
    if (Targets.empty())
      return true;
    for (const TScanTarget &Target : Targets)
      if (Target.Files.empty() ? AEngine.FileName().starts_with(Target.Folder)
                               : std::find(Target.Files.begin(), Target.Files.end(),
                                           AEngine.FileName()) != Target.Files.end())
        return true;
    return false;
  };
  std::vector<const TEngine *> Engines;
  for (const auto &Engine : Catalogue.Engines())
    if (Named(*Engine) &&
        (ACommand.Status.empty() || StatusMatches(Engine->Status(), ACommand.Status)))
      Engines.push_back(Engine.get());
  TCatalogueOutputOptions Options = OutputOptions(ACommand.Output, true);
  Options.PathBase = PathBaseOf(Targets);
  WriteCatalogue(AOut, Engines, Options);
  if (Engines.empty()) {
    if (!ACommand.Status.empty() && !Catalogue.Engines().empty())
      AErr << Said << "No engine's Status matches \"" << ACommand.Status << "\"\n";
    else if (!Targets.empty())
      SayNoEngines(AErr, Targets);
    else
      AErr << Said << "No engines stored yet: \"rookwell-cli scan ROOT\" finds them\n";
  }
  return 0;
}

int RunExport(const TExportCommand &ACommand, std::ostream &AOut, std::ostream &AErr) {
  if (!ACommand.Into.empty() && ACommand.Format != "cutechess") {
    AErr << Said
         << "--into merges into a Cute Chess engines file; it goes with --format "
            "cutechess only.\n";
    return 2;
  }
  TCatalogueStore Store;
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(ACommand.Root);
  Catalogue.TakeOverStored(Store);
  std::vector<const TEngine *> Engines;
  for (const auto &Engine : Catalogue.Engines())
    if (ACommand.All || Engine->Status().starts_with(StatusOK))
      Engines.push_back(Engine.get());
  TMatchExport Export = MatchEngines(Engines);
  std::string Text;
  if (ACommand.Format == "engine-args") {
    for (const std::string &Line : EngineArgsLines(Export))
      Text += Line + "\n";
  } else if (ACommand.Into.empty()) {
    Text = CuteChessEngines(Export);
  } else {
    try {
      WriteCuteChessFile(ACommand.Into, Export);
    } catch (const EMatchExportError &E) {
      AErr << Said << E.what() << "\n";
      return 1;
    }
  }
  for (const std::string &Warning : Export.Warnings)
    AErr << Said << Warning << "\n";
  if (Export.Engines.empty())
    AErr << Said << "no engine to export"
         << (ACommand.All ? "" : " (only engines whose Status is OK are; --all exports every one)")
         << ".\n";
  AOut << Text;
  return 0;
}

int RunRoot(const std::string &AFolder, std::ostream &AOut, std::ostream &AErr) {
  std::string Folder;
  {
    TRookwell Catalogue;
    Catalogue.RWRootDirectory(IniFile(), false);
    if (AFolder.empty()) {
      if (Catalogue.RootDirectory().empty()) {
        AErr << Said << "No engine root folder is set.\n";
        return 1;
      }
      AOut << Catalogue.RootDirectory() << '\n';
      return 0;
    }
    Folder = TRookwell::AbsoluteRoot(AFolder);
    struct stat St;
    if (stat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
      throw EDirectoryNotFoundException("Path \"" + Folder + "\" not found.");
    Catalogue.SetRootDirectory(Folder);
    Catalogue.RWRootDirectory(IniFile(), true);
  }
  if (!IniFile().Save())
    return 1; // the store has told the user why
  AOut << Folder << '\n';
  return 0;
}

constexpr const char *RebuildHelp =
    "Set a stored catalogue that cannot be read aside and start a new one";

constexpr const char *ProgramFooter = R"(Examples:
  rookwell-cli scan ~/Engines              probe every engine below ~/Engines
  rookwell-cli scan ~/a ~/b/engine         two roots: a folder and one engine
  rookwell-cli scan /usr/games --sort status,name
  rookwell-cli scan --format jsonl | jq .Name
  rookwell-cli list --format csv > engines.csv
  rookwell-cli root ~/Engines              make ~/Engines the saved root folder
  rookwell-cli schema                      every key of JSON and CSV, with its type

Run "rookwell-cli COMMAND --help" for a command's options.)";

constexpr const char *ScanFooter = R"(Examples:
  rookwell-cli scan ~/Engines                     fitted to the terminal, by name
  rookwell-cli scan ~/Engines --wide | less -S    every column, every cell whole
  rookwell-cli scan --sort protocols,name --reverse
  rookwell-cli scan --format jsonl | jq -r .Status    one line per engine as it is done
  rookwell-cli scan /usr/bin --no-probe           list a folder, start nothing
  rookwell-cli scan ~/Engines --exclude old --exclude '*.sh'
  rookwell-cli scan --format csv --header keys    CSV headed by the JSON keys)";

constexpr const char *ListFooter = R"(Examples:
  rookwell-cli list                           everything probed so far
  rookwell-cli list ~/Engines --sort Hash --reverse
  rookwell-cli list --status failed           the engines that do not work, and why
  rookwell-cli list --format json > engines.json)";

constexpr const char *ExportFooter = R"(Examples:
  rookwell-cli export > engines.json          the engines whose Status is OK, for Cute Chess
  rookwell-cli export --into ~/.config/cutechess/engines.json
  rookwell-cli export --format engine-args ~/Engines > engines.txt
  fastchess $(sed -n 1,2p engines.txt | tr '\n' ' ') -each tc=10+0.1 -rounds 2)";

constexpr const char *RootFooter = R"(Examples:
  rookwell-cli root                           where a scan without ROOT looks
  rookwell-cli root ~/Engines)";

// The options that choose how the catalogue is printed, the same for every
// command that prints it.
void AddOutputOptions(CLI::App &AApp, TOutputChoice &AChoice) {
  AApp.add_option("--format", AChoice.Format,
                  "table, csv, json or jsonl (JSON lines: one engine a line, written as soon "
                  "as it is done); by default table")
      ->check(CLI::Validator(
          [](std::string &AValue) -> std::string {
            if (FormatNamed(AValue))
              return {};
            return "\"" + AValue + "\" is no output format: choose table, csv, json or jsonl";
          },
          ""))
      ->type_name("FORMAT");
  AApp.add_option("--sort", AChoice.Sort,
                  "Sort the rows by these columns (default name): " + ColumnKeys() +
                      ", or a column's caption")
      ->check(CLI::Validator(
          [](std::string &AValue) -> std::string {
            try {
              SortColumns(AValue);
              return {};
            } catch (const std::invalid_argument &E) {
              return E.what();
            }
          },
          ""))
      ->type_name("COLUMN[,COLUMN]");
  AApp.add_flag("--reverse", AChoice.Reverse, "Print the rows in the opposite order");
  AApp.add_flag("--wide", AChoice.Wide,
                "Print the table with every column and every cell whole, however wide the "
                "terminal (a pipe or a file gets COLUMNS or 120 columns without it)");
  AApp.add_option("--header", AChoice.Header,
                  "CSV's first line: the columns' captions (the default, for spreadsheets) or "
                  "their keys, as JSON and --sort name them")
      ->check(CLI::IsMember({"captions", "keys"}).description(""))
      ->type_name("captions|keys");
}

// The help's descriptions wrapped to the terminal, each line beside its
// option's name.
class TWrappingFormatter : public CLI::Formatter {
public:
  explicit TWrappingFormatter(size_t AWidth) : FWidth(AWidth) {}
  std::string make_option_desc(const CLI::Option *AOption) const override {
    return Wrapped(AOption->get_description());
  }
  std::string make_subcommand(const CLI::App *ASub) const override {
    std::stringstream Out;
    CLI::detail::format_help(Out, ASub->get_display_name(), Wrapped(ASub->get_description()),
                             column_width_);
    return Out.str();
  }

private:
  std::string Wrapped(const std::string &AText) const {
    const size_t Room = std::max<size_t>(FWidth > column_width_ ? FWidth - column_width_ : 0, 24);
    std::string Result;
    for (const std::string &Line : WrappedLines(AText, Room))
      Result += (Result.empty() ? "" : "\n") + Line;
    return Result;
  }
  size_t FWidth;
};

// What one run of the program sets up and takes down again: the output
// sink, the program log, the settings stores and the temporary folder.
class TSession {
public:
  explicit TSession(std::ostream &AErr) : FOutput(AErr, Said), FOutputScope(&FOutput) {
    try {
      const std::string LogFolder = LocalFolder() + "Log/";
      ForceFolders(LogFolder); // private to the user, as the window makes it
      CreateLog(LogFolder + ProgramInternalName + ".log");
    } catch (const std::exception &E) {
      AErr << Said << "warning: no program log: " << E.what() << '\n';
    }
  }
  ~TSession() {
    FreeIniFiles();
    RemoveProcessTempFolder();
    FreeLog();
  }

private:
  TConsoleOutput FOutput;
  TCommonOutputScope FOutputScope;
};

constexpr const char *HelpHint = "Run \"rookwell-cli --help\" for the commands and options.\n";

// The first word of the command line when it is meant as a command and is
// none; "" otherwise.
std::string CommandWord(int AArgc, const char *const *AArgv) {
  static const std::set<std::string> Commands = {"scan", "list", "export", "root", "schema"};
  for (int I = 1; I < AArgc; ++I) {
    const std::string Word = AArgv[I];
    if (Word.starts_with('-'))
      continue;
    return Commands.count(Word) != 0 ? std::string() : Word;
  }
  return {};
}

} // namespace

int RunCommandLine(int AArgc, const char *const *AArgv, std::ostream &AOut, std::ostream &AErr,
                   bool AProgress, int AOutputFd) {
  if (const std::string Command = CommandWord(AArgc, AArgv); !Command.empty()) {
    AErr << Said << "unknown command '" << Command << "'\n" << HelpHint;
    return 2;
  }
  if (AArgc < 2) {
    AErr << Said << "a command is required: scan, list, export, root or schema\n" << HelpHint;
    return 2;
  }
  CLI::App App{"Catalogues the chess engines below an engine root folder.", "rookwell-cli"};
  App.set_version_flag("--version", std::string(ProgramProductName) + " " + ProgramVersion + "\n" +
                                        ProgramLicenseNotice);
  App.require_subcommand(1);
  App.footer(ProgramFooter);
  App.failure_message([](const CLI::App *, const CLI::Error &AError) {
    return std::string(Said) + AError.what() + "\n" + HelpHint;
  });
  const size_t Width = TerminalWidth(AOutputFd);
  // Help read through a pipe or in a file keeps a terminal's usual width.
  App.formatter(std::make_shared<TWrappingFormatter>(Width > 0 ? Width : 80));

  TScanCommand Scan;
  CLI::App *ScanApp = App.add_subcommand(
      "scan", "Scan each ROOT, a folder or an engine file (default: the saved engine root "
              "folder), and print the catalogue.");
  ScanApp->add_option("ROOT", Scan.Roots, "Engine root folders and engine files")->type_name("");
  AddOutputOptions(*ScanApp, Scan.Output);
  ScanApp->add_flag("--no-probe", Scan.NoProbe,
                    "Only list the engines and read their files; start none");
  ScanApp
      ->add_option("--jobs", Scan.Jobs,
                   "How many engines to probe at once, 1 to " +
                       std::to_string(TProbePass::MaxJobs) +
                       "; by default as many as the open-file limit allows")
      ->default_str(std::to_string(TProbePass::DefaultJobs()))
      ->check(CLI::Range(1u, TProbePass::MaxJobs).description(""))
      ->type_name("N");
  ScanApp
      ->add_option("--exclude", Scan.Exclude,
                   "Pass over the files and folders that match GLOB below each root folder "
                   "(again for more; a ROOT's .rookwellignore adds its own, one a line)")
      ->type_name("GLOB");

  ScanApp->add_flag("--no-sandbox", Scan.NoSandbox,
                    "Run the engines without the sandbox (they can then write, connect and "
                    "start anything the user can)");
  ScanApp
      ->add_option("--share", Scan.Shares,
                   "Show the engines DIR read-only in the sandbox, besides what they are seen "
                   "to reach (again for more; keys and credentials stay hidden)")
      ->check(CLI::ExistingPath.description(""))
      ->type_name("DIR");
  const TEngineBounds Bounds;
  ScanApp
      ->add_option("--max-processes", Scan.MaxProcesses,
                   "Stop an engine whose processes and threads pass N (0: no bound)")
      ->default_str(std::to_string(Bounds.MaxProcesses))
      ->check(CLI::Range(0u, 1000000u).description(""))
      ->type_name("N");
  ScanApp
      ->add_option("--max-memory", Scan.MaxMemoryMB,
                   "Stop an engine whose memory, with what it keeps in its temporary folders, "
                   "passes MB (0: no bound)")
      ->default_str(std::to_string(Bounds.MaxMemory >> 20))
      ->check(CLI::Range(uint64_t(0), uint64_t(1) << 30).description(""))
      ->type_name("MB");
  ScanApp
      ->add_option("--tmpfs-size", Scan.TmpfsSizeMB,
                   "Size of each of the sandbox's private folders (/tmp, home, /dev/shm); an "
                   "engine that fills one is stopped (0: no bound)")
      ->default_str(std::to_string(Bounds.TmpfsSize >> 20))
      ->check(CLI::Range(uint64_t(0), uint64_t(1) << 30).description(""))
      ->type_name("MB");
  ScanApp
      ->add_option("--keep-logs", Scan.KeepLogs,
                   "Copy every engine's traffic log into DIR before they are removed")
      ->type_name("DIR");
  ScanApp->add_flag("--force", Scan.Force, "Probe ROOT even when it is a system program folder");
  ScanApp->add_flag("--reprobe", Scan.Reprobe,
                    "Probe every engine, also those unchanged since the stored catalogue's probe");
  ScanApp->add_flag("--rebuild", Scan.Rebuild, RebuildHelp);
  ScanApp->add_flag("--changes", Scan.Changes,
                    "Print only the engines that are new, changed (and what changed) or gone "
                    "since the last scan");
  ScanApp->footer(ScanFooter);
  Scan.Progress = AProgress;
  Scan.OutputFd = AOutputFd;
  Scan.Output.Width = Width;
  Scan.Output.PipeTable = [ScanApp] {
    return ScanApp->count("--format") == 0 && ScanApp->count("--header") == 0;
  };

  TListCommand List;
  CLI::App *ListApp = App.add_subcommand(
      "list", "Print the stored catalogue (below each ROOT when given) without starting any "
              "engine.");
  ListApp->add_option("ROOT", List.Roots, "Engine root folders and engine files")->type_name("");
  AddOutputOptions(*ListApp, List.Output);
  ListApp
      ->add_option("--status", List.Status,
                   "Only the engines whose Status is OK (ok), is not (failed), or holds TEXT, "
                   "in any letter case")
      ->type_name("ok|failed|TEXT");
  ListApp->add_flag("--rebuild", List.Rebuild, RebuildHelp);
  ListApp->footer(ListFooter);
  List.Output.Width = Width;
  List.Output.PipeTable = [ListApp] {
    return ListApp->count("--format") == 0 && ListApp->count("--header") == 0;
  };

  TExportCommand Export;
  CLI::App *ExportApp = App.add_subcommand(
      "export", "Print the stored engines (below ROOT when given) for the programs that play "
                "them: Cute Chess, cutechess-cli, fastchess.");
  ExportApp->add_option("ROOT", Export.Root, "Engine root folder")->type_name("");
  ExportApp
      ->add_option("--format", Export.Format,
                   "cutechess: an engines.json for Cute Chess and cutechess-cli; engine-args: "
                   "one line of -engine arguments per engine, for cutechess-cli and fastchess")
      ->check(CLI::IsMember({"cutechess", "engine-args"}))
      ->default_str("cutechess")
      ->type_name("FORMAT");
  ExportApp
      ->add_option("--into", Export.Into,
                   "Merge into this Cute Chess engines file: engines already in it are updated, "
                   "everything else in it is kept; the old file stays as FILE.bak")
      ->type_name("FILE");
  ExportApp->add_flag("--all", Export.All, "Every engine, not only those whose Status is OK");
  ExportApp->footer(ExportFooter);

  std::string RootFolder;
  CLI::App *RootApp =
      App.add_subcommand("root", "Show the saved engine root folder, or set it to FOLDER.");
  RootApp->add_option("FOLDER", RootFolder, "New engine root folder")->type_name("");
  RootApp->footer(RootFooter);

  std::string SchemaFormat = "table";
  CLI::App *SchemaApp = App.add_subcommand(
      "schema", "Print every key of the JSON and CSV records, with its type and meaning.");
  SchemaApp->add_option("--format", SchemaFormat, "table or json")
      ->check(CLI::IsMember({"table", "json"}).description(""))
      ->type_name("FORMAT");

  try {
    App.parse(AArgc, AArgv);
  } catch (const CLI::ParseError &E) {
    // CLI11 prints help and version to the first stream, errors to the second.
    std::ostringstream Out, Err;
    int Code = App.exit(E, Out, Err);
    AErr << Err.str();
    if (!WriteOutput(AOut, Out.str(), AErr))
      return 1;
    return Code == 0 ? 0 : 2;
  }

  std::ostringstream Buffer; // nothing reaches the output when the command fails
  int Code = 0;
  try {
    // Installed before the session, so that a late signal cannot cut its
    // clean-up short: the engines are closed and the temporary folder goes.
    std::optional<TStopSignals> Signals;
    if (ScanApp->parsed())
      Signals.emplace();
    TSession Session(AErr);
    if (ScanApp->parsed())
      Code = RunScan(Scan, Buffer, AOut, AErr);
    else if (ListApp->parsed())
      Code = RunList(List, Buffer, AErr);
    else if (RootApp->parsed())
      Code = RunRoot(RootFolder, Buffer, AErr);
    else if (ExportApp->parsed())
      Code = RunExport(Export, Buffer, AErr);
    else if (SchemaApp->parsed())
      WriteSchema(Buffer, SchemaFormat == "json", Width > 0 ? Width : PipeTableWidth());
  } catch (const std::exception &E) {
    WriteError(AErr, std::current_exception());
    return 1;
  }
  if (!WriteOutput(AOut, Buffer.str(), AErr))
    return 1;
  return Code;
}

} // namespace rw
