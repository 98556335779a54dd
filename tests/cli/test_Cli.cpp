// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uRootSafety.h"
#include "cli/uCatalogueOutput.h"
#include "cli/uCommandLine.h"
#include "services/uText.h"
#include "services/uWine.h"
#include "support/uLoadLock.h"
#include "support/uProcessesBelow.h"
#include "support/uScriptedEngine.h"
#include "support/uTempDir.h"
#include "uRunCli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace rw;
using rw::test::RunCli;
using rw::test::TResult;
using rw::test::TTempDir;
using ::testing::HasSubstr;

namespace {

// The tests keep their settings, logs and temporary folders in a folder of
// their own, never in the user's.
class TIsolatedFolders : public ::testing::Environment {
public:
  void SetUp() override {
    FHome = std::make_unique<TTempDir>();
    setenv("XDG_CONFIG_HOME", (*FHome / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (*FHome / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", FHome->MakeDir("runtime").c_str(), 1);
  }
  void TearDown() override { FHome.reset(); }

private:
  std::unique_ptr<TTempDir> FHome;
};
const auto *const GIsolatedFolders = ::testing::AddGlobalTestEnvironment(new TIsolatedFolders);

// Each test starts with no stored catalogue, so that no test sees engines
// another one probed.
class TFreshCatalogue : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &AInfo) override {
    const std::string Folder = std::filesystem::temp_directory_path() /
                               ("rookwell-data-" + std::to_string(getpid()) + "-" +
                                AInfo.test_suite_name() + "." + AInfo.name());
    std::filesystem::remove_all(Folder);
    setenv("XDG_DATA_HOME", Folder.c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    if (const char *Folder = std::getenv("XDG_DATA_HOME"))
      std::filesystem::remove_all(Folder);
  }
};
const bool GFreshCatalogue = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshCatalogue);
  return true;
}();

// Debian installs its engines in /usr/games.
std::string DebianEngine(const char *AName) {
  std::string Path = std::string("/usr/games/") + AName;
  return std::filesystem::exists(Path) ? Path : std::string();
}

// The real program, started with its output going to AOutput, its errors to
// AErrors, its temporary folder below ARuntime and, with ADescriptors, that
// low a limit of open files, soft and hard; APath replaces PATH. With
// AWithoutPrivileges it runs without any of root's capabilities (and so,
// as root, without the engines' sandbox, which then needs them).
pid_t StartCli(const std::vector<std::string> &AArgs, int AOutput, int AErrors,
               const std::string &ARuntime, rlim_t ADescriptors = 0, const char *APath = nullptr,
               bool AWithoutPrivileges = false) {
  std::vector<std::string> Args = AArgs;
  Args.insert(Args.begin(), RW_CLI_PATH);
  std::vector<char *> Argv;
  for (std::string &Arg : Args)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    dup2(AOutput, STDOUT_FILENO);
    dup2(AErrors, STDERR_FILENO);
    setenv("XDG_RUNTIME_DIR", ARuntime.c_str(), 1);
    if (APath != nullptr)
      setenv("PATH", APath, 1);
    if (ADescriptors != 0) {
      const rlimit Limit{ADescriptors, ADescriptors};
      setrlimit(RLIMIT_NOFILE, &Limit);
    }
    for (int Capability = 0; AWithoutPrivileges && prctl(PR_CAPBSET_DROP, Capability, 0, 0, 0) == 0;
         ++Capability) {
    }
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  return Child;
}

// A file's whole text.
std::string TextOf(const std::string &AFileName) {
  std::string Result;
  TTempDir::ReadFile(AFileName, Result);
  return Result;
}

// The exit code, 128 + the signal that ended it, or -1 when it did not end
// within ALimit (it is killed then).
int WaitForCli(pid_t APid, std::chrono::milliseconds ALimit) {
  const auto Deadline = std::chrono::steady_clock::now() + ALimit;
  int Status = 0;
  while (waitpid(APid, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Deadline) {
      kill(APid, SIGKILL);
      waitpid(APid, &Status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// Runs the real program to its end, for at most ALimit (Code -1 beyond it),
// without privileges: a test that goes wrong must not get to do what root
// may (reboot the machine, say).
TResult RunProgram(const std::vector<std::string> &AArgs, std::chrono::milliseconds ALimit) {
  TTempDir Runtime, Out;
  const int Output = open((Out / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  const int Errors = open((Out / "err").c_str(), O_WRONLY | O_CREAT, 0644);
  const pid_t Cli = StartCli(AArgs, Output, Errors, Runtime.Path(), 0, nullptr, true);
  close(Output);
  close(Errors);
  TResult Result{WaitForCli(Cli, ALimit), "", ""};
  TTempDir::ReadFile(Out / "out", Result.Out);
  TTempDir::ReadFile(Out / "err", Result.Err);
  return Result;
}

int ProcessesBelow(const std::string &AFolder) {
  return int(rw::test::ProcessesBelow(AFolder).size());
}

// Files and folders below AFolder.
size_t EntriesBelow(const std::string &AFolder) {
  size_t Result = 0;
  for ([[maybe_unused]] const auto &Entry : std::filesystem::recursive_directory_iterator(AFolder))
    ++Result;
  return Result;
}

// Engines that take three seconds for each attempt: they ask for more time
// and never say they are done.
void MakeDawdlers(const TTempDir &ARoot, int ACount) {
  for (int I = 0; I < ACount; ++I)
    rw::test::MakeScriptedEngine(ARoot, "dawdler" + std::to_string(I),
                                 "on protover 2\n  say feature done=0\n");
}

} // namespace

TEST(Cli, ScanListsDebianEnginesInEveryFormat) {
  std::string Stockfish = DebianEngine("stockfish"), Fairymax = DebianEngine("fairymax");
  ASSERT_FALSE(Stockfish.empty()) << "stockfish missing: run scripts/setup.sh";
  ASSERT_FALSE(Fairymax.empty()) << "fairymax missing: run scripts/setup.sh";
  TTempDir Root;
  Root.MakeDir("Stockfish");
  Root.MakeDir("Fairy-Max");
  std::filesystem::create_symlink(Stockfish, Root / "Stockfish/stockfish");
  std::filesystem::copy_file(Fairymax, Root / "Fairy-Max/fairymax");
  Root.WriteSized("Fairy-Max/fmax.ini", 100);

  TResult Json = RunCli({"scan", Root.Path(), "--format", "json", "--no-probe"});
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  nlohmann::ordered_json Catalogue = nlohmann::ordered_json::parse(Json.Out);
  ASSERT_EQ(Catalogue.size(), 2u);
  std::map<std::string, nlohmann::ordered_json> ByPath;
  for (const auto &Item : Catalogue) {
    std::vector<std::string> Keys;
    for (auto It = Item.begin(); It != Item.end(); ++It)
      Keys.push_back(It.key());
    // A listing has no probe keys.
    EXPECT_THAT(Keys,
                ::testing::ElementsAre("Schema", "Name", "Version", "FileName", "FileDateTime",
                                       "FileSize", "DataSize", "TotalSize", "Kind", "SameAs"));
    ByPath[Item["FileName"]] = Item;
  }
  const auto &Fairy = ByPath.at(Root / "Fairy-Max/fairymax");
  EXPECT_EQ(Fairy["FileSize"], std::filesystem::file_size(Fairymax));
  EXPECT_EQ(Fairy["DataSize"], 100);
  EXPECT_EQ(Fairy["Version"], "");
  EXPECT_EQ(Fairy["Kind"], "");
  EXPECT_THAT(Fairy["FileDateTime"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  EXPECT_EQ(ByPath.count(Root / "Stockfish/stockfish"), 1u);

  TResult Table = RunCli({"scan", Root.Path(), "--no-probe"});
  ASSERT_EQ(Table.Code, 0);
  EXPECT_THAT(Table.Out, HasSubstr("Executable Size"));
  // Below the root, relative to it.
  EXPECT_THAT(Table.Out, HasSubstr("  Fairy-Max/fairymax"));

  TResult Csv = RunCli({"scan", Root.Path(), "--format", "csv", "--no-probe"});
  ASSERT_EQ(Csv.Code, 0);
  std::istringstream Lines(Csv.Out);
  std::string Header;
  std::getline(Lines, Header);
  EXPECT_EQ(Header, "#,Name,Version,Path,Modified,Executable Size,Data Size,Total Size,Kind,"
                    "Same As,Change");
  EXPECT_EQ(std::count(Csv.Out.begin(), Csv.Out.end(), '\n'), 3);
}

TEST(Cli, FailuresGoToStandardErrorWithTheirExitCodes) {
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    std::string Err;
  } Cases[] = {
      {{"scan"}, 1, "rookwell-cli: Please set engine root directory first.\n"},
      {{"root"}, 1, "rookwell-cli: No engine root folder is set.\n"},
      {{"root", "/nonexistent-rookwell"},
       1,
       "rookwell-cli: Path \"/nonexistent-rookwell/\" not found.\n"},
      {{"scan", "/nonexistent-rookwell/"},
       1,
       "rookwell-cli: /nonexistent-rookwell/: No such file or directory\n"},
      {{"list", "/tmp", "/nonexistent-rookwell", "--format", "csv"},
       1,
       "rookwell-cli: /nonexistent-rookwell: No such file or directory\n"},
      {{"scan", "/etc/hostname"}, 1, ""}, // a file, but no engine
      {{"scan", "/tmp", "--format", "xml"}, 2, ""},
      {{"scan", "--jobs", "0"}, 2, ""},
      {{"frobnicate"},
       2,
       "rookwell-cli: unknown command 'frobnicate'\n"
       "Run \"rookwell-cli --help\" for the commands and options.\n"},
      {{}, 2, ""},
  };
  for (const TCase &Case : Cases) {
    TResult Result = RunCli(Case.Args);
    EXPECT_EQ(Result.Code, Case.Code) << ::testing::PrintToString(Case.Args);
    EXPECT_EQ(Result.Out, "");
    if (!Case.Err.empty())
      EXPECT_EQ(Result.Err, Case.Err);
    else
      EXPECT_THAT(Result.Err, ::testing::StartsWith("rookwell-cli: "));
  }
}

TEST(Cli, ProgramExitCodes) {
  TTempDir Out;
  // The checkout may lie in a folder with blanks.
  const std::string Program = ShellWord(RW_CLI_PATH);
  auto ExitCode = [&](const std::string &AArgs) {
    int Status = std::system(
        (Program + " " + AArgs + " >" + ShellWord(Out / "out") + " 2>" + ShellWord(Out / "err"))
            .c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  EXPECT_EQ(ExitCode("scan /nonexistent-rookwell/"), 1);
  EXPECT_EQ(ExitCode("scan --format nope /tmp"), 2);
  EXPECT_EQ(ExitCode("scan " + Out.Path() + " --format json"), 0);

  // An output that cannot be written is a failure, said once.
  TTempDir Root;
  rw::test::MakeScriptedEngine(Root, "alpha", "on uci\n  say uciok\n");
  for (const std::string &Args :
       {"scan " + Root.Path() + " --no-probe", "scan " + Root.Path() + " --no-probe --format jsonl",
        std::string("schema"), std::string("--help")}) {
    const int Status =
        std::system((Program + " " + Args + " >/dev/full 2>" + ShellWord(Out / "err")).c_str());
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1) << Args;
    EXPECT_EQ(TextOf(Out / "err"),
              "rookwell-cli: cannot write the output: No space left on device\n")
        << Args;
  }
}

TEST(Cli, CsvFieldsAreQuotedOnlyWhenNeeded) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

TEST(Cli, SavedRootFolderIsUsedByTheNextScan) {
  TTempDir Root;
  Root.Write("Engines/alpha.exe", "MZ");
  // Without the trailing separator: it is stored with one.
  std::string Folder = Root / "Engines";
  TResult Set = RunCli({"root", Folder});
  ASSERT_EQ(Set.Code, 0) << Set.Err;
  EXPECT_EQ(Set.Out, Folder + "/\n");
  std::string Ini;
  ASSERT_TRUE(TTempDir::ReadFile(
      std::string(std::getenv("XDG_CONFIG_HOME")) + "/Rookwell/Rookwell.ini", Ini));
  EXPECT_NE(Ini.find("[Engines]\nRootDirectory=" + Folder + "/\n"), std::string::npos);

  EXPECT_EQ(RunCli({"root"}).Out, Folder + "/\n");
  TResult Scan = RunCli({"scan", "--format", "csv", "--no-probe"});
  ASSERT_EQ(Scan.Code, 0) << Scan.Err;
  EXPECT_THAT(Scan.Out, HasSubstr(Folder + "/alpha.exe"));

  // A root given to scan is for that run only.
  TTempDir Other;
  ASSERT_EQ(RunCli({"scan", Other.Path(), "--no-probe"}).Code, 0);
  EXPECT_EQ(RunCli({"root"}).Out, Folder + "/\n");
}

TEST(Cli, ProbeFillsEveryColumnAndKeptLogsOutliveTheRun) {
  TTempDir Root, Logs;
  std::string Engine = rw::test::MakeScriptedEngine(Root, "uci", R"(
on uci
  say id name Scripted 2
  say id author Sam Script
  say option name Hash type spin default 16 min 1 max 1024
  say option name Style type combo default Fast var Fast var Slow
  say option name Clear Hash type button
  say uciok
on isready
  say readyok
on go*
  say info depth 1 nodes 77 pv e2e4
  say bestmove e2e4
)");
  TResult Json = RunCli({"scan", Root.Path(), "--format", "json", "--keep-logs", Logs.Path()});
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  EXPECT_EQ(Json.Err, "") << "no progress line off a terminal";
  nlohmann::json Item = nlohmann::json::parse(Json.Out).at(0);
  EXPECT_EQ(Item["Name"], "Scripted 2");
  EXPECT_EQ(Item["Author"], "Sam Script");
  EXPECT_EQ(Item["SupportedProtocols"], nlohmann::json::array({"UCI"}));
  EXPECT_EQ(Item["Hash"], 1024);
  EXPECT_EQ(Item["Depth1Moves"], "e2e4");
  EXPECT_EQ(Item["Depth2Nodes"], 77);
  EXPECT_EQ(Item["Status"], "OK");
  EXPECT_TRUE(Item["InitializationTime"].is_number());
  EXPECT_EQ(Item["Options"], nlohmann::json::parse(R"([
    {"Shortcut": "Hash", "Kind": "interval", "Value": "16", "Default": "16", "Min": 1,
     "Max": 1024, "Captions": null},
    {"Shortcut": "Style", "Kind": "combo", "Value": "Fast", "Default": "Fast", "Min": null,
     "Max": null, "Captions": ["Fast", "Slow"]},
    {"Shortcut": "Clear Hash", "Kind": "button", "Value": "", "Default": null, "Min": null,
     "Max": null, "Captions": null}])"));
  // The temporary folder is gone with the run; the kept copy is not.
  std::string LogFile = Item["LogFile"];
  EXPECT_EQ(LogFile.rfind(Logs.Path(), 0), 0u) << LogFile;
  std::string Log;
  ASSERT_TRUE(TTempDir::ReadFile(LogFile, Log));
  EXPECT_THAT(Log, HasSubstr("->Engine: go depth 2"));
  EXPECT_THAT(Log, HasSubstr("Engine->: bestmove e2e4"));

  TResult Csv = RunCli({"scan", Root.Path(), "--format", "csv"});
  ASSERT_EQ(Csv.Code, 0);
  std::istringstream Lines(Csv.Out);
  std::string Header, Row;
  std::getline(Lines, Header);
  std::getline(Lines, Row);
  EXPECT_EQ(
      Header,
      "#,Name,Version,Author,Path,Protocols,Modified,Executable Size,Data Size,"
      "Total Size,Memory,Options,Threads,Hash [MB],Variants,Initialization Time [ms],"
      "Protocol Error,Depth 1 Moves,Depth 1 Nodes,Depth 2 Moves,Depth 2 Nodes,Status,Kind,Same As,"
      "Change");
  EXPECT_THAT(Row, HasSubstr(",Scripted 2,,Sam Script," + Engine + ",UCI,"));
  // No kind, no copy, and no change since the scan before.
  EXPECT_THAT(Row, ::testing::EndsWith(",e2e4,77,e2e4,77,OK,,,"));
}

// Threads that keep processors busy while they live, as other work on a
// user's machine does.
class TBusyLoops {
public:
  explicit TBusyLoops(int ACount) {
    for (int I = 0; I < ACount; ++I)
      FThreads.emplace_back([](std::stop_token AStop) {
        volatile uint64_t Work = 0;
        while (!AStop.stop_requested())
          Work = Work + 1;
      });
  }

private:
  rw::test::TLoadLock FLock; // taken before the loops start
  std::vector<std::jthread> FThreads;
};

// PATH with /usr/games on it while it lives: Debian's wrapper scripts start
// their engines by name.
class TGamesOnPath {
public:
  TGamesOnPath() {
    const char *Path = std::getenv("PATH");
    FSaved = Path != nullptr ? Path : "/usr/bin:/bin";
    setenv("PATH", (FSaved + ":/usr/games").c_str(), 1);
  }
  ~TGamesOnPath() { setenv("PATH", FSaved.c_str(), 1); }

private:
  std::string FSaved;
};

// Every engine the setup script installs, scanned as a user scans
// /usr/games: in the default pass, beside two busy loops, with /usr/games on
// PATH and a HOME that is not the password database's. Each gets its
// protocols, its name and its verdict, every time; HaChu crashes at every
// search, and that is its verdict.
TEST(Cli, RealEnginesGetTheirVerdictsUnderLoad) {
  struct TCase {
    const char *File;
    std::vector<std::string> Protocols;
    const char *NamePrefix;
    const char *Status;
  } const Cases[] = {
      {"ethereal-chess", {"UCI"}, "Ethereal", "OK"},
      {"fairymax", {"XBoard"}, "Fairy-Max", "OK"},
      {"fairy-stockfish", {"XBoard", "UCI"}, "Fairy-Stockfish", "OK"},
      {"glaurung", {"UCI"}, "Glaurung", "OK"},
      {"gnuchess", {"XBoard"}, "GNU Chess", "OK"},
      {"gnuchessx", {"XBoard"}, "GNU Chess", "OK"},
      {"gnuchessu", {"UCI"}, "GNU Chess", "OK"},
      {"hachu", {"XBoard"}, "HaChu", "Crashed (SIGSEGV) during the depth-1 search"},
      {"hoichess", {"XBoard"}, "HoiChess", "OK"},
      {"hoixiangqi", {"XBoard"}, "HoiXiangqi", "OK"},
      {"maxqi", {"XBoard"}, "MaxQi", "OK"},
      {"phalanx", {"XBoard"}, "Phalanx", "OK"},
      {"shamax", {"XBoard"}, "ShaMax", "OK"},
      {"sjaakii", {"XBoard", "UCI"}, "Sjaak II", "OK"},
      {"sjeng", {"XBoard"}, "Sjeng", "OK"},
      {"stockfish", {"UCI"}, "Stockfish", "OK"},
      {"toga2", {"UCI"}, "Toga II", "OK"},
  };
  TGamesOnPath GamesOnPath;
  TTempDir OtherHome;
  const std::string Home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("HOME", OtherHome.Path().c_str(), 1);
  TResult Json;
  {
    TBusyLoops Load(2);
    Json = RunCli({"scan", "/usr/games", "--reprobe", "--format", "json"});
  }
  setenv("HOME", Home.c_str(), 1);
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  std::map<std::string, nlohmann::json> Found;
  for (const nlohmann::json &Item : nlohmann::json::parse(Json.Out))
    Found[Item["FileName"].get<std::string>()] = Item;
  for (const TCase &Case : Cases) {
    const std::string Path = std::string("/usr/games/") + Case.File;
    if (Found.count(Path) == 0) {
      ADD_FAILURE() << Path << " is missing: run scripts/setup.sh";
      continue;
    }
    const nlohmann::json &Item = Found[Path];
    EXPECT_EQ(Item["SupportedProtocols"], nlohmann::json(Case.Protocols)) << Item.dump();
    EXPECT_THAT(Item["Name"].get<std::string>(), ::testing::StartsWith(Case.NamePrefix))
        << Item.dump();
    EXPECT_EQ(Item["Status"], Case.Status) << Item.dump();
    // GNU Chess searches by its own clock whatever the depth asked for, and
    // under load may not have told a move by the search's limit.
    const bool OwnClock = std::string(Case.NamePrefix) == "GNU Chess";
    if (std::string(Case.Status) == "OK") {
      // An XBoard engine may offer no option at all (GNU Chess, Sjeng).
      const bool Uci =
          std::find(Case.Protocols.begin(), Case.Protocols.end(), "UCI") != Case.Protocols.end();
      if (Uci)
        EXPECT_FALSE(Item["Options"].empty()) << Case.File;
      else
        EXPECT_EQ(Item["Options"].dump().find("UCI_Variant"), std::string::npos)
            << "an option the XBoard engine never offered: " << Item.dump();
      if (!OwnClock) {
        EXPECT_FALSE(Item["Depth2Moves"].get<std::string>().empty()) << Item.dump();
      }
    }
  }
}

// A wrapper that cannot find what it starts says what it missed.
TEST(Cli, AWrapperSaysWhatItMisses) {
  const std::string Gnuchessu = DebianEngine("gnuchessu");
  ASSERT_FALSE(Gnuchessu.empty()) << "gnuchessu missing: run scripts/setup.sh";
  TTempDir Root;
  std::filesystem::copy_file(Gnuchessu, Root.MakeDir("gnuchessu") + "gnuchessu");
  const std::string Path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", "/usr/bin:/bin", 1);
  TResult Json = RunCli({"scan", Root.Path(), "--format", "json"});
  setenv("PATH", Path.c_str(), 1);
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  EXPECT_EQ(nlohmann::json::parse(Json.Out).at(0)["Status"],
            "Exited with code 127 before answering: gnuchess: not found");
}

// Stockfish built for WebAssembly and run by node, as the npm package
// stockfish installs it: a slow start in another runtime, with several
// threads, is still a UCI engine with a time of its own.
TEST(Cli, AnEngineRunByNode) {
  const char *Cache = std::getenv("XDG_CACHE_HOME");
  const std::string Folder =
      Cache != nullptr && Cache[0] == '/'
          ? std::string(Cache)
          : std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.cache";
  const std::string Wrapper =
      Folder + "/rookwell/node-engines/node_modules/stockfish/bin/node-stockfish";
  if (std::system("command -v node >/dev/null 2>&1") != 0 || !std::filesystem::exists(Wrapper))
    GTEST_SKIP() << "node or the npm package stockfish is missing (" << Wrapper
                 << "): scripts/setup.sh installs them";
  TTempDir Root;
  std::filesystem::create_symlink(Wrapper, Root.MakeDir("node-stockfish") + "stockfish");
  TResult Json;
  {
    TBusyLoops Load(2);
    Json = RunCli({"scan", Root.Path(), "--format", "json"});
  }
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  const nlohmann::json Item = nlohmann::json::parse(Json.Out).at(0);
  EXPECT_EQ(Item["SupportedProtocols"], nlohmann::json({"UCI"})) << Item.dump();
  EXPECT_THAT(Item["Name"].get<std::string>(), ::testing::StartsWith("Stockfish")) << Item.dump();
  EXPECT_EQ(Item["Status"], "OK") << Item.dump();
  EXPECT_GT(Item["InitializationTime"].get<double>(), 0.0) << Item.dump();
}

// Whatever stops the scan, the engines are closed, the temporary folder goes
// and what was found is printed; a second signal ends the program at once,
// and still leaves nothing behind.
TEST(Cli, StopSignalsCloseTheEnginesAndKeepTheWork) {
  // After two signals the catalogue may or may not be printed: the first
  // one may have ended the scan already.
  struct TCase {
    std::vector<int> Signals;
    int Code;
    std::optional<bool> Printed;
  } const Cases[] = {
      {{SIGTERM}, 128 + SIGTERM, true},
      {{SIGHUP}, 128 + SIGHUP, true},
      {{SIGQUIT}, 128 + SIGQUIT, true},
      {{SIGINT}, 130, true},
      {{SIGINT, SIGINT}, 128 + SIGINT, std::nullopt},
  };
  for (const TCase &Case : Cases) {
    TTempDir Root, Runtime, Out;
    MakeDawdlers(Root, 4);
    const std::string Name =
        std::to_string(Case.Signals.size()) + " x " + std::to_string(Case.Signals.front());
    std::ofstream(Out / "out");
    std::ofstream(Out / "err");
    const int Output = open((Out / "out").c_str(), O_WRONLY);
    const int Errors = open((Out / "err").c_str(), O_WRONLY);
    const pid_t Cli = StartCli({"scan", Root.Path(), "--format", "csv", "--jobs", "2"}, Output,
                               Errors, Runtime.Path());
    close(Output);
    close(Errors);
    // Until the engines run.
    for (int I = 0; I < 500 && ProcessesBelow(Root.Path()) == 0; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(ProcessesBelow(Root.Path()), 0) << Name;
    for (int Signal : Case.Signals) {
      kill(Cli, Signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The engines would take twelve seconds.
    EXPECT_EQ(WaitForCli(Cli, std::chrono::seconds(6)), Case.Code) << Name;
    // A sandboxed engine ends with its sandbox, which the kernel tears
    // down a moment after the program has gone.
    for (int I = 0; I < 200 && ProcessesBelow(Root.Path()) != 0; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessesBelow(Root.Path()), 0) << Name;
    EXPECT_EQ(EntriesBelow(Runtime.Path()), 1u) << Name << ": only the user's folder stays";
    std::string Printed;
    TTempDir::ReadFile(Out / "out", Printed);
    if (Case.Printed) {
      EXPECT_EQ(Printed.rfind("#,Name,", 0) == 0, *Case.Printed) << Name << "\n" << Printed;
    }
  }
}

// A reader that has gone stops the scan at once.
TEST(Cli, ClosedOutputStopsTheScan) {
  TTempDir Root, Runtime, Out;
  MakeDawdlers(Root, 6);
  int Pipe[2];
  ASSERT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
  const int Errors = open("/dev/null", O_WRONLY);
  const pid_t Cli = StartCli({"scan", Root.Path(), "--jobs", "1"}, Pipe[1], Errors, Runtime.Path());
  close(Pipe[1]);
  close(Errors);
  for (int I = 0; I < 500 && ProcessesBelow(Root.Path()) == 0; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  close(Pipe[0]);
  // One engine after the other would take 36 seconds.
  EXPECT_EQ(WaitForCli(Cli, std::chrono::seconds(8)), 128 + SIGPIPE);
  EXPECT_EQ(ProcessesBelow(Root.Path()), 0);
}

// Logs are open only while their engine runs, so a catalogue many times the
// descriptor limit is probed whole.
TEST(Cli, ManyEnginesUnderALowDescriptorLimit) {
  TTempDir Root, Runtime, Out;
  constexpr int Count = 100;
  for (int I = 0; I < Count; ++I)
    rw::test::MakeScriptedEngine(Root, "e" + std::to_string(I),
                                 "on protover 2\n  say feature done=1\non go\n  say move e2e4\n"
                                 "on uci\n  say uciok\non isready\n  say readyok\n"
                                 "on go*\n  say bestmove e2e4\n");
  const int Output = open((Out / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  const int Errors = open((Out / "err").c_str(), O_WRONLY | O_CREAT, 0644);
  const pid_t Cli =
      StartCli({"scan", Root.Path(), "--format", "json"}, Output, Errors, Runtime.Path(), 48);
  close(Output);
  close(Errors);
  ASSERT_EQ(WaitForCli(Cli, std::chrono::seconds(240)), 0);
  std::string Printed;
  TTempDir::ReadFile(Out / "out", Printed);
  nlohmann::json Catalogue = nlohmann::json::parse(Printed);
  ASSERT_EQ(Catalogue.size(), size_t(Count));
  for (const auto &Item : Catalogue) {
    EXPECT_EQ(Item["Status"], "OK") << Item["FileName"];
    EXPECT_EQ(Item["SupportedProtocols"], nlohmann::json::array({"XBoard", "UCI"}));
  }
}

// An error after the probe keeps what was probed: it is printed, and the
// error follows.
TEST(Cli, ErrorAfterTheProbeKeepsTheCatalogue) {
  TTempDir Root;
  rw::test::MakeScriptedEngine(Root, "e", "on uci\n  say uciok\non isready\n  say readyok\n");
  TResult Result =
      RunCli({"scan", Root.Path(), "--format", "csv", "--keep-logs", "/dev/null/logs"});
  EXPECT_EQ(Result.Code, 1);
  EXPECT_THAT(Result.Out, HasSubstr(Root / "e/e"));
  EXPECT_THAT(Result.Err, HasSubstr("The catalogue above holds what was found before the error."));
}

// Engines run without the sandbox only when the user says so: bubblewrap
// missing (a PATH without it) refuses the probe before any engine starts,
// --no-sandbox runs them and every record and the standard error say so,
// and a listing starts nothing and needs no sandbox.
TEST(Cli, WithoutTheSandboxEnginesRunOnlyWhenAskedTo) {
  TTempDir Root, Runtime, Out, Marks;
  rw::test::MakeScriptedEngine(Root, "e",
                               "on uci\n  touch " + Marks / "started" +
                                   "\n  say uciok\non isready\n  say readyok\n");
  const std::string Refusal =
      "rookwell-cli: Engines are not started without a sandbox: bubblewrap (bwrap) is not "
      "installed. Install "
      "it (apt install bubblewrap), or pass --no-sandbox to run the engines unprotected.\n";
  const std::string TurnedOff =
      "rookwell-cli: warning: Engines run without a sandbox: it is turned off.\n";
  struct TCase {
    std::vector<std::string> Args;
    const char *Path;
    int Code;
    std::string Err;
    bool Started;
  } const Cases[] = {
      {{}, "/nonexistent", 1, Refusal, false},
      {{"--no-sandbox", "--reprobe"}, "/nonexistent", 0, TurnedOff, true},
      {{"--no-sandbox", "--reprobe"}, nullptr, 0, TurnedOff, true},
      {{"--no-probe"}, "/nonexistent", 0, "", false},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Path ? Case.Path : "PATH") +
                 (Case.Args.empty() ? "" : " " + Case.Args.front()));
    std::filesystem::remove(Marks / "started");
    std::vector<std::string> Args = {"scan", Root.Path(), "--format", "json"};
    Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
    const int Output = open((Out / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Errors = open((Out / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t Cli = StartCli(Args, Output, Errors, Runtime.Path(), 0, Case.Path);
    close(Output);
    close(Errors);
    ASSERT_EQ(WaitForCli(Cli, std::chrono::seconds(60)), Case.Code) << TextOf(Out / "err");
    EXPECT_EQ(TextOf(Out / "err"), Case.Err);
    EXPECT_EQ(std::filesystem::exists(Marks / "started"), Case.Started);
    if (Case.Code != 0) {
      EXPECT_EQ(TextOf(Out / "out"), "");
      continue;
    }
    nlohmann::json Item = nlohmann::json::parse(TextOf(Out / "out")).at(0);
    if (Case.Started) {
      EXPECT_EQ(Item["Status"], "OK (not sandboxed)");
      EXPECT_EQ(Item["SupportedProtocols"], nlohmann::json::array({"UCI"}));
    }
  }
}

// --version names the license, as GNU programs do.
TEST(Cli, VersionNamesTheLicense) {
  const TResult Result = RunCli({"--version"});
  EXPECT_EQ(Result.Code, 0);
  EXPECT_THAT(Result.Out, ::testing::StartsWith("Rookwell "));
  EXPECT_THAT(Result.Out, HasSubstr("\nLicense GPL-3.0-or-later: GNU GPL version 3 or later"));
}

// A probe of a system program folder would start every program in it
// (reboot and halt among them): the scan refuses it unless it only lists the
// folder or is forced. The refusal comes before anything is listed.
TEST(Cli, SystemProgramFoldersAreProbedOnlyWhenForced) {
  ASSERT_TRUE(IsSystemProgramFolder("/usr/sbin")) << "the refusal below depends on it";
  TResult Refused = RunProgram({"scan", "/usr/sbin", "--format", "csv"}, std::chrono::seconds(10));
  EXPECT_EQ(Refused.Code, 1) << Refused.Err;
  EXPECT_EQ(Refused.Out, "");
  EXPECT_THAT(Refused.Err, HasSubstr("\"/usr/sbin/\" is a system program folder: probing it would "
                                     "start every program in it. Pass --force to probe it anyway, "
                                     "or --no-probe to only list it.\n"));

  TResult Listed =
      RunProgram({"scan", "/usr/sbin", "--format", "csv", "--no-probe"}, std::chrono::seconds(60));
  EXPECT_EQ(Listed.Code, 0) << Listed.Err;
  EXPECT_THAT(Listed.Out, HasSubstr(",/usr/sbin/"));

  // Elsewhere --force changes nothing.
  TTempDir Root;
  rw::test::MakeScriptedEngine(Root, "e", "on uci\n  say uciok\non isready\n  say readyok\n");
  TResult Forced = RunCli({"scan", Root.Path(), "--format", "json", "--force"});
  ASSERT_EQ(Forced.Code, 0) << Forced.Err;
  EXPECT_EQ(nlohmann::json::parse(Forced.Out).at(0)["SupportedProtocols"],
            nlohmann::json::array({"UCI"}));
}

namespace {

// A UCI engine that leaves a mark in AMarks each time it is started.
std::string MakeMarkingEngine(const TTempDir &ARoot, const std::string &AName,
                              const TTempDir &AMarks) {
  return rw::test::MakeScriptedEngine(ARoot, AName, "on uci\n  touch " + AMarks / AName + R"(
  say id name )" + AName + R"(
  say option name Hash type spin default 16 min 1 max 1024
  say uciok
on isready
  say readyok
on go*
  say info depth 1 nodes 5 pv e2e4
  say bestmove e2e4
)");
}

std::string CatalogueFile() {
  return std::string(std::getenv("XDG_DATA_HOME")) + "/Rookwell/catalogue.sqlite";
}

} // namespace

// The second scan of an unchanged folder starts nothing and prints what the
// first one did; `list` prints the same records without a scan;
// --reprobe starts them again.
TEST(Cli, AWarmScanStartsNothingAndPrintsWhatTheColdOneDid) {
  TTempDir Root, Marks;
  // Without the sandbox, so that the engines can leave their marks.
  const std::vector<std::string> Scan{"scan", Root.Path(), "--format", "json", "--no-sandbox"};
  MakeMarkingEngine(Root, "alpha", Marks);
  MakeMarkingEngine(Root, "beta", Marks);
  const TResult Cold = RunCli(Scan);
  ASSERT_EQ(Cold.Code, 0) << Cold.Err;
  EXPECT_EQ(EntriesBelow(Marks.Path()), 2u);
  std::filesystem::remove(Marks / "alpha");
  std::filesystem::remove(Marks / "beta");

  const TResult Warm = RunCli(Scan);
  ASSERT_EQ(Warm.Code, 0) << Warm.Err;
  EXPECT_EQ(EntriesBelow(Marks.Path()), 0u) << "nothing was started";
  // The same records; a traffic log that is not kept lived in a folder
  // removed when the cold run ended, and the warm one leaves it in the store.
  const auto WithoutLogs = [](const std::string &AOut) {
    nlohmann::json Result = nlohmann::json::parse(AOut);
    for (nlohmann::json &Item : Result)
      Item.erase("LogFile");
    return Result;
  };
  EXPECT_EQ(WithoutLogs(Warm.Out), WithoutLogs(Cold.Out));
  const nlohmann::json Scanned = nlohmann::json::parse(Warm.Out);
  ASSERT_EQ(Scanned.size(), 2u);

  const TResult Listed = RunCli({"list", Root.Path(), "--format", "json"});
  ASSERT_EQ(Listed.Code, 0) << Listed.Err;
  // Compared by path, whatever order each prints in.
  std::map<std::string, nlohmann::json> Expected, Stored;
  for (nlohmann::json Item : Scanned) {
    Item.erase("LogFile");
    Expected[Item["FileName"]] = Item;
  }
  for (nlohmann::json Item : nlohmann::json::parse(Listed.Out)) {
    Item.erase("LogFile");
    Stored[Item["FileName"]] = Item;
  }
  EXPECT_EQ(Stored, Expected);
  EXPECT_EQ(nlohmann::json::parse(RunCli({"list", Marks.Path(), "--format", "json"}).Out).size(),
            0u);

  const TResult Again = RunCli({"scan", Root.Path(), "--reprobe", "--no-sandbox"});
  ASSERT_EQ(Again.Code, 0) << Again.Err;
  EXPECT_EQ(EntriesBelow(Marks.Path()), 2u) << "both were started again";
}

// A stored catalogue that cannot be read is said, the scan goes on without
// it, and --rebuild sets it aside for a new one.
TEST(Cli, ADamagedCatalogueIsSaidAndCanBeRebuilt) {
  TTempDir Root;
  rw::test::MakeScriptedEngine(Root, "uci", "on uci\n  say id name Kept\n  say uciok\n");
  std::filesystem::create_directories(std::filesystem::path(CatalogueFile()).parent_path());
  std::ofstream(CatalogueFile()) << std::string(4096, '\x5a');

  const TResult Scan = RunCli({"scan", Root.Path(), "--format", "csv"});
  EXPECT_EQ(Scan.Code, 0);
  EXPECT_THAT(Scan.Err, HasSubstr(CatalogueFile()));
  EXPECT_THAT(Scan.Err, HasSubstr("--rebuild"));
  EXPECT_THAT(Scan.Out, HasSubstr(",Kept,"));
  const TResult List = RunCli({"list"});
  EXPECT_EQ(List.Code, 1);
  EXPECT_THAT(List.Err, HasSubstr("--rebuild"));

  const TResult Rebuilt = RunCli({"scan", Root.Path(), "--rebuild", "--format", "csv"});
  EXPECT_EQ(Rebuilt.Code, 0) << Rebuilt.Err;
  EXPECT_THAT(Rebuilt.Err, HasSubstr(".damaged"));
  EXPECT_EQ(std::filesystem::file_size(CatalogueFile() + ".damaged"), 4096u) << "kept aside";
  const TResult Listed = RunCli({"list", "--format", "csv"});
  EXPECT_EQ(Listed.Code, 0) << Listed.Err;
  EXPECT_THAT(Listed.Out, HasSubstr(",Kept,"));
}

// Two programs that scan at once into the same catalogue both keep their
// results.
TEST(Cli, TwoProgramsScanningAtOnceKeepBothResults) {
  TTempDir First, Second, Runtime, Out;
  for (int I = 0; I < 6; ++I) {
    rw::test::MakeScriptedEngine(First, "a" + std::to_string(I),
                                 "on uci\n  say id name A\n  say uciok\n");
    rw::test::MakeScriptedEngine(Second, "b" + std::to_string(I),
                                 "on uci\n  say id name B\n  say uciok\n");
  }
  const int Null = open("/dev/null", O_WRONLY);
  const pid_t One = StartCli({"scan", First.Path(), "--jobs", "3"}, Null, Null, Runtime.Path());
  const pid_t Two = StartCli({"scan", Second.Path(), "--jobs", "3"}, Null, Null, Runtime.Path());
  close(Null);
  EXPECT_EQ(WaitForCli(One, std::chrono::seconds(60)), 0);
  EXPECT_EQ(WaitForCli(Two, std::chrono::seconds(60)), 0);
  const TResult Listed = RunCli({"list", "--format", "json"});
  ASSERT_EQ(Listed.Code, 0) << Listed.Err;
  std::map<std::string, int> Names;
  for (const nlohmann::json &Item : nlohmann::json::parse(Listed.Out)) {
    Names[Item["Name"]]++;
    EXPECT_EQ(Item["Status"], "OK") << Item["FileName"];
  }
  EXPECT_EQ(Names, (std::map<std::string, int>{{"A", 6}, {"B", 6}}));
}

// Folder names may hold line breaks; the saved root is that folder, not a
// line that rewrites the settings file.
TEST(Cli, ARootWithLineBreaksIsSavedAndScannedExactly) {
  TTempDir Root;
  const std::string Folder = Root.MakeDir("a\n[Engines]\nRootDirectory=/etc");
  Root.Write(Folder.substr(Root.Path().size()) + "alpha.exe", "MZ");
  const TResult Set = RunCli({"root", Folder});
  ASSERT_EQ(Set.Code, 0) << Set.Err;
  EXPECT_EQ(Set.Out, Folder + "\n");
  EXPECT_EQ(RunCli({"root"}).Out, Folder + "\n");

  const TResult Scan = RunCli({"scan", "--format", "json", "--no-probe"});
  ASSERT_EQ(Scan.Code, 0) << Scan.Err;
  const nlohmann::json Listed = nlohmann::json::parse(Scan.Out);
  ASSERT_EQ(Listed.size(), 1u) << Scan.Out;
  EXPECT_EQ(Listed[0]["FileName"], Folder + "alpha.exe");
}

namespace {

// Why a test of the Windows start cannot run here, or empty when it can.
std::string WindowsStartMissing(const char *AEngine) {
  if (std::string(AEngine).empty())
    return "the Windows test engine was not built: install gcc-mingw-w64-x86-64";
  if (rw::InstalledWine().Loader64.empty())
    return "Wine is not installed: install wine64";
  return {};
}

} // namespace

// Two copies of a Windows engine in one folder: both start through Wine in
// one run, the first one making the Wine prefix, and read as the Linux build
// of the same engine does.
TEST(Cli, WindowsEnginesAreProbedThroughWine) {
  if (const std::string Missing = WindowsStartMissing(RW_WINDOWS_ENGINE_EXE); !Missing.empty())
    GTEST_SKIP() << Missing;
  TTempDir Root, Logs, Runtime, Out;
  Root.MakeDir("Window Pane");
  for (const char *Name : {"pane.exe", "pane-copy.exe"})
    std::filesystem::copy_file(RW_WINDOWS_ENGINE_EXE, Root / ("Window Pane/" + std::string(Name)));
  const int Output = open((Out / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  const int Errors = open((Out / "err").c_str(), O_WRONLY | O_CREAT, 0644);
  const pid_t Cli = StartCli({"scan", Root.Path(), "--format", "json", "--keep-logs", Logs.Path()},
                             Output, Errors, Runtime.Path());
  close(Output);
  close(Errors);
  // Making a Wine prefix takes seconds; the limit only stops a hang.
  ASSERT_EQ(WaitForCli(Cli, std::chrono::seconds(240)), 0) << TextOf(Out / "err");
  const nlohmann::json Catalogue = nlohmann::json::parse(TextOf(Out / "out"));
  ASSERT_EQ(Catalogue.size(), 2u) << Catalogue.dump(1);
  for (const nlohmann::json &Item : Catalogue) {
    SCOPED_TRACE(Item["FileName"].get<std::string>());
    EXPECT_EQ(Item["Status"], "OK");
    EXPECT_EQ(Item["Version"], "1.2.3.4");
    EXPECT_EQ(Item["Kind"], "Windows x64");
    EXPECT_EQ(Item["SupportedProtocols"], nlohmann::json::array({"XBoard", "UCI"}));
    EXPECT_EQ(Item["Name"], "Window Pane 1.2");
    EXPECT_EQ(Item["Author"], "Rookwell Test Bench");
    std::vector<std::string> Kinds;
    for (const nlohmann::json &Option : Item["Options"])
      Kinds.push_back(Option["Shortcut"].get<std::string>() + ":" +
                      Option["Kind"].get<std::string>());
    EXPECT_THAT(Kinds, ::testing::ElementsAre("Hash:interval", "Threads:interval",
                                              "Own Book:switch", "Style:combo", "Book File:string",
                                              "Clear Hash:button", "UCI_Chess960:switch"));
    EXPECT_EQ(Item["Hash"], 1024);
    EXPECT_EQ(Item["Threads"], 64);
    EXPECT_EQ(Item["Variants"], nlohmann::json::array({"normal", "fischerandom"}));
    EXPECT_EQ(Item["Depth1Moves"], "e2e4");
    EXPECT_EQ(Item["Depth2Moves"], "e2e4");
    EXPECT_EQ(Item["Depth1Nodes"], 21);
    EXPECT_EQ(Item["Depth2Nodes"], 201);

    const std::string Log = TextOf(Item["LogFile"]);
    // Whole lines; the search times are the engine's own.
    for (const char *Line :
         {"->Engine: protover 2", "Engine->: feature done=1", "->Engine: sd 2",
          "Engine->: 2 0 [0-9]+ 201 e2e4", "Engine->: move e2e4", "->Engine: uci",
          "Engine->: option name Hash type spin default 16 min 1 max 1024",
          "Engine->: info depth 1 score cp 25 time [0-9]+ nodes 21 pv e2e4",
          "Engine->: bestmove e2e4"})
      EXPECT_THAT(Log, ::testing::ContainsRegex(std::string("\t") + Line + "\n"));
    // Lines end in LF alone: an engine's own CR LF ends must not leave a CR
    // inside the lines it printed.
    EXPECT_EQ(Log.find('\r'), std::string::npos) << Log;
  }
}

// Without Wine a Windows engine says what to install, and the scan goes on
// with the engines beside it. Wine is hidden from the real program by a
// bubblewrap mount over Debian's Wine folder and a PATH without it.
TEST(Cli, AWindowsEngineWithoutWineSaysWhatToInstall) {
  if (std::string(RW_WINDOWS_ENGINE_EXE).empty())
    GTEST_SKIP() << "the Windows test engine was not built: install gcc-mingw-w64-x86-64";
  const char *Bwrap = "/usr/bin/bwrap";
  if (access(Bwrap, X_OK) != 0)
    GTEST_SKIP() << "bubblewrap is not installed";
  const std::string Path = "/usr/bin:/bin";
  if (!rw::FindWine(Path, {}).Loader64.empty())
    GTEST_SKIP() << "a Wine on " << Path << " cannot be hidden";
  TTempDir Root, Out, Data;
  Root.MakeDir("Windows");
  Root.MakeDir("Linux");
  std::filesystem::copy_file(RW_WINDOWS_ENGINE_EXE, Root / "Windows/pane.exe");
  std::filesystem::copy_file(RW_WINDOWS_ENGINE_NATIVE, Root / "Linux/pane");
  const std::string Command = "XDG_DATA_HOME=" + ShellWord(Data.Path()) + " PATH=" + Path + " " +
                              Bwrap + " --dev-bind / / --tmpfs /usr/lib/wine -- " +
                              ShellWord(RW_CLI_PATH) + " scan " + ShellWord(Root.Path()) +
                              " --no-sandbox --format json >" + ShellWord(Out / "out") + " 2>" +
                              ShellWord(Out / "err");
  const int Code = std::system(Command.c_str());
  if (Code != 0 && TextOf(Out / "err").starts_with("bwrap:"))
    GTEST_SKIP() << "bubblewrap cannot run here: " << TextOf(Out / "err");
  ASSERT_EQ(Code, 0) << TextOf(Out / "err");
  const nlohmann::json Catalogue = nlohmann::json::parse(TextOf(Out / "out"));
  ASSERT_EQ(Catalogue.size(), 2u) << Catalogue.dump(1);
  for (const nlohmann::json &Item : Catalogue) {
    const std::string Status = Item["Status"];
    if (Item["FileName"] == Root / "Windows/pane.exe") {
      EXPECT_EQ(Item["Kind"], "Windows x64");
      EXPECT_EQ(Item["Version"], "1.2.3.4");
      EXPECT_TRUE(
          Status.starts_with("Cannot start: Windows x64 program needs Wine (Debian: apt install "
                             "wine64)"))
          << Status;
    } else {
      EXPECT_EQ(Item["Kind"], "");
      EXPECT_TRUE(Status.starts_with("OK")) << Status;
    }
  }
}

// The stored engines leave for the programs that play them: as a Cute
// Chess engines file, merged into one, and as -engine lines.
TEST(Cli, ExportHandsTheEnginesToMatchPrograms) {
  TTempDir Root, Files;
  rw::test::MakeScriptedEngine(Root, "uci", R"(
on uci
  say id name Scripted 3
  say option name Hash type spin default 16 min 1 max 1024
  say uciok
on isready
  say readyok
on go*
  say bestmove e2e4
)");
  rw::test::MakeScriptedEngine(Root, "silent", "");
  ASSERT_EQ(RunCli({"scan", Root.Path(), "--format", "csv"}).Code, 0);

  TResult Json = RunCli({"export", Root.Path()});
  ASSERT_EQ(Json.Code, 0) << Json.Err;
  const nlohmann::json Engines = nlohmann::json::parse(Json.Out);
  ASSERT_EQ(Engines.size(), 1u) << "only the engines whose Status is OK";
  EXPECT_EQ(Engines[0]["name"], "Scripted 3");
  EXPECT_EQ(Engines[0]["protocol"], "uci");
  EXPECT_EQ(Engines[0]["options"][0]["max"], 1024);
  EXPECT_EQ(RunCli({"export", Root.Path(), "--all"}).Code, 0);

  TResult Args = RunCli({"export", Root.Path(), "--format", "engine-args"});
  ASSERT_EQ(Args.Code, 0) << Args.Err;
  EXPECT_THAT(Args.Out, ::testing::StartsWith("-engine 'name=Scripted 3' cmd=" + Root.Path()));

  // A file of the user's is merged into; one that is no engines file is
  // refused and left as it is.
  const std::string Into =
      Files.Write("engines.json", R"([{"name": "Mine", "command": "/opt/mine"}])");
  ASSERT_EQ(RunCli({"export", Root.Path(), "--into", Into}).Code, 0);
  std::string Merged;
  ASSERT_TRUE(TTempDir::ReadFile(Into, Merged));
  EXPECT_EQ(nlohmann::json::parse(Merged).size(), 2u);
  std::string Backup;
  ASSERT_TRUE(TTempDir::ReadFile(Into + ".bak", Backup));
  EXPECT_EQ(Backup, R"([{"name": "Mine", "command": "/opt/mine"}])");

  const std::string Bad = Files.Write("bad.json", "{\"engines\": []}");
  TResult Refused = RunCli({"export", Root.Path(), "--into", Bad});
  EXPECT_EQ(Refused.Code, 1);
  EXPECT_THAT(Refused.Err, HasSubstr("is not a Cute Chess engines file"));
  std::string Still;
  ASSERT_TRUE(TTempDir::ReadFile(Bad, Still));
  EXPECT_EQ(Still, "{\"engines\": []}");
  EXPECT_FALSE(std::filesystem::exists(Bad + ".bak"));
}

// --changes prints only what changed since the last scan.
TEST(Cli, ScanChangesPrintsOnlyWhatChanged) {
  TTempDir Root;
  const std::string Engine = rw::test::MakeScriptedEngine(Root, "uci", R"(
on uci
  say id name Scripted 4
  say uciok
on isready
  say readyok
on go*
  say bestmove e2e4
)");
  TResult First = RunCli({"scan", Root.Path(), "--changes", "--format", "jsonl"});
  ASSERT_EQ(First.Code, 0) << First.Err;
  EXPECT_EQ(nlohmann::json::parse(First.Out),
            nlohmann::json::parse(R"({"Change": "new", "What": [], "Name": "Scripted 4",
                                      "FileName": ")" +
                                  Engine + "\"}"));
  TResult Second = RunCli({"scan", Root.Path(), "--changes"});
  ASSERT_EQ(Second.Code, 0) << Second.Err;
  EXPECT_EQ(Second.Out, "No engine changed since the last scan.\n");
  std::filesystem::remove(Engine);
  TResult Third = RunCli({"scan", Root.Path(), "--changes", "--format", "csv"});
  EXPECT_EQ(Third.Out, "Change,What,Name,Path\ngone,,," + Engine + "\n");
}

namespace {

// The paths in a CSV's Path column, in its order; no field before it may
// hold a comma.
std::vector<std::string> CsvPaths(const std::string &ACsv) {
  std::vector<std::string> Result;
  std::istringstream Lines(ACsv);
  std::string Line;
  std::getline(Lines, Line);
  const auto Before = std::count(Line.begin(), Line.begin() + Line.find(",Path,") + 1, ',');
  while (std::getline(Lines, Line)) {
    size_t At = 0;
    for (int Field = 0; Field < Before; ++Field)
      At = Line.find(',', At) + 1;
    Result.push_back(Line.substr(At, Line.find(',', At) - At));
  }
  return Result;
}

// An executable "#!" script at ARelative below ARoot.
std::string MakeScript(const TTempDir &ARoot, const std::string &ARelative,
                       const std::string &ABody = "exit 3\n") {
  const std::string Path = ARoot / ARelative;
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path) << "#!/bin/sh\n" << ABody;
  std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
  return Path;
}

} // namespace

// A scan takes folders and engine files, several at once, and passes over
// what --exclude and the root's ignore file name.
TEST(Cli, ScanTakesSeveralRootsFilesAndExclusions) {
  TTempDir Root, Other, Empty;
  for (const char *Engine : {"keep/a", "old/b", "deep/old/c", "deep/older/d", "tests/e.sh", "bin/f",
                             "bin/g", "notes/keep.sh"})
    MakeScript(Root, Engine);
  Root.Write(".rookwellignore", "# scripts of the test suite\n\n*.sh\n/bin/\n  # indented\n");
  const std::string Lone = MakeScript(Other, "lone/engine");
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Paths;
  } const Cases[] = {
      {{Root.Path(), "--exclude", "old"}, {Root / "deep/older/d", Root / "keep/a"}},
      {{Root.Path(), "--exclude", "deep/*", "--exclude", "keep/"}, {Root / "old/b"}},
      {{Root.Path(), "--exclude", "[a-z]*"}, {}},
      {{Lone, Root / "keep/a", Root / "bin/f"}, {Root / "bin/f", Root / "keep/a", Lone}},
      {{Other.Path(), Root / "keep/a", Other.Path()}, {Root / "keep/a", Lone}},
  };
  for (const TCase &Case : Cases) {
    std::vector<std::string> Args = {"scan", "--no-probe", "--format", "csv", "--sort", "FileName"};
    Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
    const TResult Result = RunCli(Args);
    EXPECT_EQ(Result.Code, 0) << Result.Err;
    EXPECT_THAT(CsvPaths(Result.Out), ::testing::UnorderedElementsAreArray(Case.Paths))
        << ::testing::PrintToString(Case.Args);
  }

  // Nothing found is said, on standard error, and is no failure: the
  // output is the empty catalogue in its format.
  for (const char *Format : {"table", "csv", "json", "jsonl"}) {
    const TResult None = RunCli({"scan", Empty.Path(), "--no-probe", "--format", Format});
    EXPECT_EQ(None.Code, 0) << Format;
    EXPECT_EQ(None.Err, "rookwell-cli: No engines found below " + Empty.Path() + "\n");
    const std::string Kind = Format;
    if (Kind == "csv")
      EXPECT_THAT(None.Out, ::testing::MatchesRegex("#,Name,[^\n]*\n")) << "the header alone";
    else
      EXPECT_EQ(None.Out, Kind == "json" ? "[]\n" : "") << Format;
  }
}

// list picks the stored engines by root, file and Status.
TEST(Cli, ListPicksByRootAndStatus) {
  TTempDir Root;
  const std::string Works = rw::test::MakeScriptedEngine(
      Root, "works",
      "on uci\n  say uciok\non isready\n  say readyok\non go*\n  say bestmove e2e4\n");
  const std::string Fails = MakeScript(Root, "fails/fails");
  const TResult Scan = RunCli({"scan", Root.Path(), "--format", "csv"});
  ASSERT_EQ(Scan.Code, 0) << Scan.Err;
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Paths;
  } const Cases[] = {
      {{Root.Path()}, {Fails, Works}},
      {{Root.Path(), "--status", "OK"}, {Works}},
      {{"--status", "failed", Root.Path()}, {Fails}},
      {{Root.Path(), "--status", "EXITED WITH CODE 3"}, {Fails}},
      {{Works, Fails}, {Fails, Works}},
      {{Works, "--status", "failed"}, {}},
  };
  for (const TCase &Case : Cases) {
    std::vector<std::string> Args = {"list", "--format", "csv", "--sort", "path"};
    Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
    const TResult Result = RunCli(Args);
    EXPECT_EQ(Result.Code, 0) << Result.Err;
    EXPECT_EQ(CsvPaths(Result.Out), Case.Paths) << ::testing::PrintToString(Case.Args);
    EXPECT_EQ(Result.Err.empty(), !Case.Paths.empty()) << Result.Err;
  }
}
