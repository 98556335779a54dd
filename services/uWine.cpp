#include "services/uWine.h"

#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uProcess.h"
#include "services/uAppFolders.h"
#include "services/uLog.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rw {

namespace {

using namespace std::chrono_literals;

// Debian puts the loaders and the server here, off PATH, unless the
// "wine" package adds its wrapper.
constexpr const char *DebianWineFolder = "/usr/lib/wine";
// The first start of a prefix makes it: seconds, and far more on a busy
// machine.
constexpr auto PrepareTimeOut = 300s;
constexpr auto ServerStartTimeOut = 30s;
constexpr auto ServerEndTimeOut = 5s;
// Other programs of ours may run at the same time, each with a prefix.
constexpr int PrefixSlots = 16;

bool IsExecutableFile(const std::string &APath) {
  struct stat Stat;
  return stat(APath.c_str(), &Stat) == 0 && S_ISREG(Stat.st_mode) &&
         access(APath.c_str(), X_OK) == 0;
}

std::vector<std::string> SplitFolders(const std::string &AList) {
  std::vector<std::string> Result;
  size_t Start = 0;
  while (Start <= AList.size()) {
    size_t End = AList.find(':', Start);
    if (End == std::string::npos)
      End = AList.size();
    if (End > Start)
      Result.push_back(AList.substr(Start, End - Start));
    Start = End + 1;
  }
  return Result;
}

// The last line of a log file, for a message.
std::string LastLine(const std::string &AFileName) {
  const int Fd = open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    return {};
  char Buffer[2048];
  const off_t Size = lseek(Fd, 0, SEEK_END);
  const off_t From = Size > off_t(sizeof(Buffer)) ? Size - off_t(sizeof(Buffer)) : 0;
  const ssize_t Count = pread(Fd, Buffer, sizeof(Buffer), From);
  close(Fd);
  if (Count <= 0)
    return {};
  std::string Text(Buffer, size_t(Count));
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r'))
    Text.pop_back();
  return Text.substr(Text.find_last_of('\n') + 1);
}

std::string WithoutSeparator(std::string APath) {
  while (APath.size() > 1 && APath.back() == '/')
    APath.pop_back();
  return APath;
}

std::string HexName(const char *APrefix, const struct stat &AStat) {
  char Name[64];
  std::snprintf(Name, sizeof(Name), "%s%lx-%lx", APrefix, (unsigned long)AStat.st_dev,
                (unsigned long)AStat.st_ino);
  return Name;
}

// Waits for a child's end, at most ATimeOut, or until ACancel is set; true
// when it ended.
bool WaitForEnd(TChildProcess &AChild, std::chrono::steady_clock::duration ATimeOut,
                const std::atomic<bool> *ACancel) {
  const auto Deadline = std::chrono::steady_clock::now() + ATimeOut;
  while (!AChild.Ended()) {
    if (std::chrono::steady_clock::now() > Deadline || (ACancel != nullptr && ACancel->load()))
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Tells the server of the session's prefix to end every Wine program of it
// and itself.
void EndServer(const std::string &AServer, const TSpawnOptions &AOptions) {
  try {
    const TSpawnedChild Kill = SpawnChild(AServer, {AServer, "-k"}, "/", AOptions);
    if (Kill.Pid == 0)
      return;
    TChildProcess Killer;
    Killer.Attach(Kill.Pid);
    if (!WaitForEnd(Killer, ServerEndTimeOut, nullptr))
      Killer.KillGroup();
  } catch (const std::system_error &) {
    // Then whoever asked kills the server itself.
  }
}

// The process's prefix: chosen once, by the first slot that no other
// program of ours holds, and kept until the process ends.
struct TPrefixSlot {
  std::string Folder;
  std::string LogFile;
  std::string Problem;
};

const TPrefixSlot &PrefixSlot() {
  static const TPrefixSlot Slot = [] {
    TPrefixSlot Result;
    try {
      ForceFolders(DataFolder());
    } catch (const std::exception &E) {
      Result.Problem = E.what();
      return Result;
    }
    for (int Slot = 0; Slot < PrefixSlots; ++Slot) {
      const std::string Name = DataFolder() + (Slot == 0 ? "wine" : "wine-" + std::to_string(Slot));
      // Kept open, and so locked, for the rest of the process.
      const int Lock = open((Name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (Lock < 0) {
        Result.Problem = std::strerror(errno);
        return Result;
      }
      if (flock(Lock, LOCK_EX | LOCK_NB) != 0) {
        close(Lock);
        continue;
      }
      Result.Folder = Name + "/";
      Result.LogFile = Name + ".log";
      if (mkdir(Name.c_str(), 0700) != 0 && errno != EEXIST)
        Result.Problem = std::strerror(errno);
      return Result;
    }
    Result.Problem = "every Wine prefix is in use by other programs";
    return Result;
  }();
  return Slot;
}

std::mutex GSessionLock;
std::condition_variable GSessionEnded;
std::weak_ptr<TWineSession> GSession;
bool GServerRunning = false; // a session's server has not ended yet
std::string GLastProblem;

} // namespace

// --- Finding Wine ---------------------------------------------------------------

TWineInstall FindWine(const std::string &APathVariable,
                      const std::vector<std::string> &AMoreFolders) {
  std::vector<std::string> Folders = SplitFolders(APathVariable);
  Folders.insert(Folders.end(), AMoreFolders.begin(), AMoreFolders.end());
  auto Find = [&Folders](const char *AName, unsigned AMachine, const std::string &AFirst) {
    std::vector<std::string> Order = Folders;
    if (!AFirst.empty())
      Order.insert(Order.begin(), AFirst);
    for (const std::string &Folder : Order) {
      const std::string Candidate = WithTrailingSeparator(Folder) + AName;
      // A wrapper script says nothing about what it runs: only the loaders
      // themselves tell their processor.
      if (IsExecutableFile(Candidate) && (AMachine == 0 || ElfMachineOf(Candidate) == AMachine))
        return Candidate;
    }
    return std::string();
  };
  TWineInstall Result;
  Result.Loader64 = Find("wine64", 0, {});
  if (Result.Loader64.empty())
    Result.Loader64 = Find("wine", ElfMachineX8664, {});
  const std::string Home = FolderOf(Result.Loader64);
  Result.Loader32 = Find("wine", ElfMachineX86, Home);
  const std::string ServerHome = Home.empty() ? FolderOf(Result.Loader32) : Home;
  for (const char *Name : {"wineserver64", "wineserver", "wineserver32"})
    if (Result.Server.empty() && !ServerHome.empty())
      if (IsExecutableFile(ServerHome + Name))
        Result.Server = ServerHome + Name;
  if (Result.Server.empty())
    Result.Server = Find("wineserver", 0, {});
  if (Result.Server.empty())
    Result.Loader64 = Result.Loader32 = {};
  return Result;
}

const TWineInstall &InstalledWine() {
  static const TWineInstall Wine = [] {
    const char *Path = std::getenv("PATH");
    return FindWine(Path != nullptr ? Path : "/usr/bin:/bin", {DebianWineFolder});
  }();
  return Wine;
}

TWindowsProgram WindowsProgram(const std::optional<TPeImage> &AImage, const TWineInstall &AWine) {
  TWindowsProgram Result;
  if (!AImage)
    return Result;
  Result.Windows = true;
  Result.Kind = WindowsKind(*AImage);
  if (Result.Kind.empty()) {
    Result.Missing = "Cannot start: a Windows library or driver, not a program";
  } else if (AImage->IsX64()) {
    Result.Loader = AWine.Loader64;
    if (Result.Loader.empty())
      Result.Missing = "Cannot start: Windows x64 program needs Wine (Debian: apt install wine64)";
  } else if (AImage->IsX86()) {
    Result.Loader = AWine.Loader32;
    if (Result.Loader.empty())
      Result.Missing = "Cannot start: Windows x86 program needs 32-bit Wine (Debian: dpkg "
                       "--add-architecture i386; apt update; apt install wine32)";
  } else {
    Result.Missing = "Cannot start: " + Result.Kind + " program, built for another processor";
  }
  return Result;
}

TWindowsProgram WindowsProgram(const std::string &APath) {
  return WindowsProgram(ReadPeImage(APath), InstalledWine());
}

// --- The server -----------------------------------------------------------------

// The Wine server of a session, started on a thread of its own that lives as
// long as the server: the server is told to die with that thread, so that no
// end of ours, a crash included, leaves it running.
class TWineSession::TServer {
public:
  TServer(const std::string &AProgram, const std::vector<std::string> &AEnvironment, int ALog)
      : FProgram(AProgram), FEnvironment(AEnvironment),
        FLog(ALog >= 0 ? fcntl(ALog, F_DUPFD_CLOEXEC, 3) : -1) {
    std::unique_lock Guard(FLock);
    FThread = std::thread([this] { Keep(FLog.Handle()); });
    FChanged.wait(Guard, [this] { return FStarted; });
  }
  ~TServer() {
    {
      std::lock_guard Guard(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  TServer(const TServer &) = delete;
  TServer &operator=(const TServer &) = delete;

  // 0 when it did not start.
  int Pid() const {
    std::lock_guard Guard(FLock);
    return FPid;
  }
  int StartError() const {
    std::lock_guard Guard(FLock);
    return FStartError;
  }
  bool Ended() const {
    std::lock_guard Guard(FLock);
    return FEnded;
  }

private:
  void Keep(int ALog) {
    TSpawnOptions Options;
    Options.Environment = FEnvironment;
    Options.DieWithParent = true;
    Options.Streams = ALog;
    TChildProcess Server;
    {
      std::lock_guard Guard(FLock);
      // Foreground: it stays our child; persistent: it does not end when
      // the last engine does, only when we tell it.
      try {
        const TSpawnedChild Child = SpawnChild(FProgram, {FProgram, "-f", "-p"}, "/", Options);
        FStartError = Child.StartError;
        FPid = Child.Pid;
      } catch (const std::system_error &E) {
        FStartError = E.code().value();
      }
      FStarted = true;
    }
    FChanged.notify_all();
    if (FPid == 0)
      return;
    Server.Attach(FPid);
    std::unique_lock Guard(FLock);
    while (!FStop) {
      FChanged.wait_for(Guard, 100ms);
      if (!FEnded && Server.Ended())
        FEnded = true;
    }
    Guard.unlock();
    // Every Wine program of the prefix ends with it.
    EndServer(FProgram, Options);
    if (!WaitForEnd(Server, ServerEndTimeOut, nullptr))
      Server.KillGroup();
    Server.Ended();
  }

  const std::string FProgram;
  const std::vector<std::string> FEnvironment;
  const TDescriptor FLog; // its own copy: the session closes its log early
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::thread FThread;
  bool FStarted = false;
  bool FStop = false;
  bool FEnded = false;
  int FPid = 0;
  int FStartError = 0;
};

// --- The session ----------------------------------------------------------------

TWineSession::TWineSession() = default;

std::shared_ptr<TWineSession> TWineSession::Acquire(const std::atomic<bool> *ACancel) {
  std::unique_lock Guard(GSessionLock);
  if (std::shared_ptr<TWineSession> Session = GSession.lock())
    return Session;
  // The server of a session that has just been let go must be gone before
  // another starts on the same prefix.
  GSessionEnded.wait(Guard, [] { return !GServerRunning; });
  std::shared_ptr<TWineSession> Session(new TWineSession());
  Session->Prepare(ACancel);
  GServerRunning = Session->FServer != nullptr;
  GLastProblem = Session->FProblem;
  // Kept also when it failed: the engines of a pass learn so at once,
  // instead of each trying again.
  GSession = Session;
  return Session;
}

bool TWineSession::Running() {
  std::lock_guard Guard(GSessionLock);
  return !GSession.expired();
}

std::string TWineSession::LastProblem() {
  std::lock_guard Guard(GSessionLock);
  return GLastProblem;
}

TWineSession::~TWineSession() {
  const bool HadServer = FServer != nullptr;
  FServer.reset();
  if (!HadServer)
    return;
  {
    std::lock_guard Guard(GSessionLock);
    GServerRunning = false;
  }
  GSessionEnded.notify_all();
}

int TWineSession::ServerPid() const {
  return FServer != nullptr && !FServer->Ended() ? FServer->Pid() : 0;
}

void TWineSession::Prepare(const std::atomic<bool> *ACancel) {
  const TWineInstall &Wine = InstalledWine();
  const std::string Loader = Wine.Loader64.empty() ? Wine.Loader32 : Wine.Loader64;
  if (Loader.empty()) {
    FProblem = "Cannot start: Windows program needs Wine (Debian: apt install wine64)";
    return;
  }
  const TPrefixSlot &Slot = PrefixSlot();
  if (!Slot.Problem.empty()) {
    FProblem = "Cannot start: no Wine prefix for Windows engines (" + Slot.Problem + ")";
    return;
  }
  FPrefix = Slot.Folder;
  FEnvironment = {"WINEPREFIX=" + WithoutSeparator(FPrefix), "WINEDEBUG=-all",
                  // No offer to install Mono or Gecko, no menu entries or file
                  // types added to the desktop.
                  "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
                  "WINESERVER=" + Wine.Server};
  const int Log =
      open(Slot.LogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  auto Failed = [&](const std::string &AWhat) {
    const std::string Said = LastLine(Slot.LogFile);
    FProblem = "Cannot start: " + AWhat + (Said.empty() ? "" : " (" + Said + ")");
    LogMessage(FProblem + "; Wine's messages are in " + Slot.LogFile, TMessageLevel::mlWarning);
    FServer.reset();
    if (Log >= 0)
      close(Log);
  };

  struct stat PrefixStat;
  if (stat(FPrefix.c_str(), &PrefixStat) != 0)
    return Failed(std::string("the Wine prefix cannot be used: ") + std::strerror(errno));
  const std::string ServerName = HexName("server-", PrefixStat);
  for (int Try = 0; Try < 2; ++Try) {
    FServer = std::make_unique<TServer>(Wine.Server, FEnvironment, Log);
    if (FServer->Pid() == 0)
      return Failed("the Wine server did not start: " +
                    std::string(std::strerror(FServer->StartError())));
    // It works in a folder named after the prefix's device and inode, where
    // its socket is; that folder is all the sandbox has to let through.
    const auto Deadline = std::chrono::steady_clock::now() + ServerStartTimeOut;
    while (FServerFolder.empty() && !FServer->Ended() &&
           std::chrono::steady_clock::now() < Deadline && !(ACancel != nullptr && *ACancel)) {
      char Target[4096];
      const std::string Link = "/proc/" + std::to_string(FServer->Pid()) + "/cwd";
      const ssize_t Length = readlink(Link.c_str(), Target, sizeof(Target) - 1);
      const std::string Folder = Length > 0 ? std::string(Target, size_t(Length)) : std::string();
      if (Folder.ends_with("/" + ServerName) && access((Folder + "/socket").c_str(), F_OK) == 0)
        FServerFolder = Folder;
      else
        std::this_thread::sleep_for(2ms);
    }
    if (!FServerFolder.empty())
      break;
    if (ACancel != nullptr && *ACancel)
      return Failed("cancelled while Wine was prepared");
    if (!FServer->Ended())
      return Failed("the Wine server did not start within " +
                    std::to_string(ServerStartTimeOut.count()) + " s");
    // A server left on this prefix by a program of ours that ended without
    // its own: nobody else uses the prefix, so it is told to end.
    FServer.reset();
    TSpawnOptions Options;
    Options.Environment = FEnvironment;
    Options.Streams = Log;
    EndServer(Wine.Server, Options);
    std::this_thread::sleep_for(200ms);
  }
  if (FServerFolder.empty())
    return Failed("the Wine server did not start");

  // The first start makes the prefix; every later one starts Wine's own
  // services, which the first engine would otherwise wait for.
  TSpawnOptions Options;
  Options.Environment = FEnvironment;
  Options.Environment.insert(Options.Environment.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
  Options.Streams = Log;
  const TSpawnedChild Boot = SpawnChild(Loader, {Loader, "wineboot", "--init"}, "/", Options);
  if (Boot.Pid == 0)
    return Failed("Wine did not start: " + std::string(std::strerror(Boot.StartError)));
  TChildProcess Booting;
  Booting.Attach(Boot.Pid);
  if (!WaitForEnd(Booting, PrepareTimeOut, ACancel)) {
    Booting.KillGroup();
    Booting.Ended();
    if (ACancel != nullptr && *ACancel)
      return Failed("cancelled while Wine was prepared");
    return Failed("Wine did not prepare its prefix " + FPrefix + " within " +
                  std::to_string(PrepareTimeOut.count()) + " s");
  }
  if (Booting.ExitStatus() != 0)
    return Failed("Wine could not prepare its prefix " + FPrefix + " (exit code " +
                  std::to_string(Booting.ExitStatus()) + ")");
  if (Log >= 0)
    close(Log);

  // Engines that write temporary files find a folder of their own.
  const std::string Users = FPrefix + "drive_c/users/";
  if (DIR *Folder = opendir(Users.c_str())) {
    while (const dirent *Entry = readdir(Folder)) {
      const std::string Temp = Users + Entry->d_name + "/AppData/Local/Temp";
      struct stat Stat;
      if (Entry->d_name[0] != '.' && stat(Temp.c_str(), &Stat) == 0 && S_ISDIR(Stat.st_mode))
        FTempFolders.push_back(Temp);
    }
    closedir(Folder);
  }
}

TSandboxNeeds TWineSession::SandboxNeeds(const std::string &AProgram) const {
  TSandboxNeeds Result;
  Result.ReadOnlyFolders = {WithoutSeparator(FPrefix), FServerFolder,
                            WithoutSeparator(FolderOf(AProgram))};
  Result.PrivateFolders = FTempFolders;
  Result.Environment = FEnvironment;
  Result.SharesProcessIds = true;
  return Result;
}

} // namespace rw
