#include "cli/uCommandLine.h"

#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "cli/uCatalogueOutput.h"
#include "cli/uConsoleOutput.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace rw {

namespace {

struct TScanCommand {
  std::string Root;
  TOutputFormat Format = TOutputFormat::ofTable;
  bool NoProbe = false;
  std::string KeepLogs;
  bool Progress = false;
  unsigned Jobs = 0; // 0: the probe pass's default
};

// Set by SIGINT or SIGTERM: the probe pass stops, the engines are closed and
// the catalogue probed so far is printed. A second signal ends the program
// the usual way.
std::atomic<bool> GInterrupted{false};

extern "C" void OnInterrupt(int) {
  GInterrupted.store(true);
}

class TInterruptHandler {
public:
  TInterruptHandler() {
    GInterrupted.store(false);
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    Action.sa_flags = SA_RESETHAND;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, &FOldInt);
    sigaction(SIGTERM, &Action, &FOldTerm);
  }
  ~TInterruptHandler() {
    sigaction(SIGINT, &FOldInt, nullptr);
    sigaction(SIGTERM, &FOldTerm, nullptr);
  }
  TInterruptHandler(const TInterruptHandler &) = delete;
  TInterruptHandler &operator=(const TInterruptHandler &) = delete;

private:
  struct sigaction FOldInt {};
  struct sigaction FOldTerm {};
};

// A folder given on the command line, made absolute, with its separator.
std::string FolderArgument(const std::string &AFolder) {
  return WithTrailingSeparator(AbsolutePath(AFolder));
}

// "3 of 12 probed: Stockfish 15.1 (4.2 s)" on one terminal line, redrawn in
// place; the line is cleared when the pass ends.
class TProgressLine {
public:
  TProgressLine(std::ostream &AErr, bool AEnabled) : FErr(AErr), FEnabled(AEnabled) {}
  ~TProgressLine() { Clear(); }
  void Show(const TProbeEvent &AEvent) {
    if (!FEnabled)
      return;
    char Elapsed[32];
    std::snprintf(Elapsed, sizeof(Elapsed), "%.1f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count());
    const TEngine &Engine = *AEvent.Engine;
    std::string Name = Engine.Name().empty() ? Engine.FileName() : Engine.Name();
    FErr << "\r\x1b[K" << AEvent.Finished << " of " << AEvent.Total << " probed: " << Name << " ("
         << Elapsed << ")" << std::flush;
    FShown = true;
  }
  void Clear() {
    if (FShown)
      FErr << "\r\x1b[K" << std::flush;
    FShown = false;
  }

private:
  std::ostream &FErr;
  bool FEnabled;
  bool FShown = false;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

// Runs the probe pass until it ends or the program is interrupted.
bool ProbeAll(TRookwell &ACatalogue, const TScanCommand &ACommand, std::ostream &AErr) {
  TProbePass Pass(ACatalogue);
  Pass.SetJobs(ACommand.Jobs);
  TProgressLine Progress(AErr, ACommand.Progress);
  Pass.SetOnProgress([&Progress](const TProbeEvent &AEvent) { Progress.Show(AEvent); });
  std::atomic<bool> Done{false};
  // A signal handler may only set a flag; this thread passes it on.
  std::thread Watcher([&] {
    while (!Done.load()) {
      if (GInterrupted.load())
        Pass.Cancel();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  try {
    Pass.Run();
  } catch (...) {
    Done.store(true);
    Watcher.join();
    throw;
  }
  Done.store(true);
  Watcher.join();
  return !Pass.Cancelled();
}

// Copies every traffic log into AFolder; returns where each record's went.
std::map<const TEngine *, std::string> KeepLogs(const TRookwell &ACatalogue,
                                                const std::string &AFolder) {
  std::map<const TEngine *, std::string> Result;
  std::string Folder = FolderArgument(AFolder);
  ForceFolders(Folder);
  for (const auto &Engine : ACatalogue.Engines()) {
    std::string Log = Engine->LogFileName();
    if (Log.empty())
      continue;
    Engine->Logger().Flush();
    std::string Copy = Folder + std::filesystem::path(Log).filename().string();
    std::filesystem::copy_file(Log, Copy, std::filesystem::copy_options::overwrite_existing);
    Result[Engine.get()] = Copy;
  }
  return Result;
}

int RunScan(const TScanCommand &ACommand, std::ostream &AOut, std::ostream &AErr) {
  // A root named on the command line is for this run only; without one the
  // saved root folder is used.
  TRookwell Catalogue(ACommand.Root.empty() ? &IniFile() : nullptr);
  if (!ACommand.Root.empty())
    Catalogue.SetRootDirectory(FolderArgument(ACommand.Root));
  Catalogue.ScanDirectory();
  Catalogue.UpdateExeInfo();
  TCatalogueOutputOptions Options;
  Options.Format = ACommand.Format;
  Options.WithProbe = !ACommand.NoProbe;
  bool Complete = true;
  if (!ACommand.NoProbe) {
    TInterruptHandler Interrupts;
    Complete = ProbeAll(Catalogue, ACommand, AErr);
  }
  if (!ACommand.KeepLogs.empty())
    Options.KeptLogs = KeepLogs(Catalogue, ACommand.KeepLogs);
  WriteCatalogue(AOut, Catalogue, Options);
  if (!Complete) {
    AErr << "Interrupted: the catalogue holds the engines probed so far.\n";
    return 130;
  }
  return 0;
}

int RunRoot(const std::string &AFolder, std::ostream &AOut, std::ostream &AErr) {
  std::string Folder;
  {
    TRookwell Catalogue(&IniFile());
    if (AFolder.empty()) {
      if (Catalogue.RootDirectory().empty()) {
        AErr << "No engine root folder is set.\n";
        return 1;
      }
      AOut << Catalogue.RootDirectory() << '\n';
      return 0;
    }
    Folder = FolderArgument(AFolder);
    struct stat St;
    if (stat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
      throw EDirectoryNotFoundException("Path \"" + Folder + "\" not found.");
    Catalogue.SetRootDirectory(Folder); // stored when the catalogue goes
  }
  if (!IniFile().Save())
    return 1; // the store has told the user why
  AOut << Folder << '\n';
  return 0;
}

// What one run of the program sets up and takes down again: the output
// sink, the program log, the settings stores and the temporary folder.
class TSession {
public:
  explicit TSession(std::ostream &AErr) : FOutput(AErr), FOutputScope(&FOutput) {
    try {
      CreateLog(LocalFolder() + "Log/" + ProgramInternalName + ".log");
    } catch (const std::exception &E) {
      AErr << "Warning: no program log: " << E.what() << '\n';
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

} // namespace

int RunCommandLine(int AArgc, const char *const *AArgv, std::ostream &AOut, std::ostream &AErr,
                   bool AProgress) {
  CLI::App App{"Catalogues the chess engines below an engine root folder.", "rookwell-cli"};
  App.set_version_flag("--version", std::string(ProgramProductName) + " " + ProgramVersion);
  App.require_subcommand(1);

  TScanCommand Scan;
  CLI::App *ScanApp = App.add_subcommand(
      "scan", "Scan ROOT (default: the saved engine root folder) and print the catalogue.");
  ScanApp->add_option("ROOT", Scan.Root, "Engine root folder");
  const std::map<std::string, TOutputFormat> Formats = {{"table", TOutputFormat::ofTable},
                                                        {"csv", TOutputFormat::ofCsv},
                                                        {"json", TOutputFormat::ofJson}};
  ScanApp->add_option("--format", Scan.Format, "Output format: table, csv or json")
      ->transform(CLI::CheckedTransformer(Formats, CLI::ignore_case));
  ScanApp->add_flag("--no-probe", Scan.NoProbe, "Do not start the engines");
  ScanApp->add_option("--jobs", Scan.Jobs, "How many engines to probe at once")
      ->default_str(std::to_string(TProbePass::DefaultJobs()))
      ->check(CLI::Range(1u, 64u));
  ScanApp
      ->add_option("--keep-logs", Scan.KeepLogs,
                   "Copy every engine's traffic log into DIR before they are removed")
      ->type_name("DIR");
  Scan.Progress = AProgress;

  std::string RootFolder;
  CLI::App *RootApp =
      App.add_subcommand("root", "Show the saved engine root folder, or set it to FOLDER.");
  RootApp->add_option("FOLDER", RootFolder, "New engine root folder");

  try {
    App.parse(AArgc, AArgv);
  } catch (const CLI::ParseError &E) {
    // CLI11 prints help and version to the first stream, errors to the second.
    std::ostringstream Out, Err;
    int Code = App.exit(E, Out, Err);
    AOut << Out.str();
    AErr << Err.str();
    return Code == 0 ? 0 : 2;
  }

  std::ostringstream Buffer; // nothing reaches the output when the command fails
  int Code = 0;
  try {
    TSession Session(AErr);
    if (ScanApp->parsed())
      Code = RunScan(Scan, Buffer, AErr);
    else if (RootApp->parsed())
      Code = RunRoot(RootFolder, Buffer, AErr);
  } catch (const std::exception &E) {
    std::vector<std::string> Messages = ExceptionMessages(std::current_exception());
    for (size_t I = 0; I < Messages.size(); ++I)
      AErr << (I > 0 ? "\n" : "") << Messages[I];
    AErr << '\n';
    return 1;
  }
  AOut << Buffer.str();
  return Code;
}

} // namespace rw
