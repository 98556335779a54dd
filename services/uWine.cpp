// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <filesystem>
#include <mutex>
#include <poll.h>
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
constexpr auto ServerEndTimeOut = 5s;
// Left in a prefix once it has been made whole.
constexpr const char *ReadyMark = "rookwell-ready";
// Other programs of ours may run at the same time, each with a prefix.
constexpr int PrefixSlots = 16;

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

// The folder named AName where a server of ours works, its socket in it:
// /tmp/.wine-<uid>/, or a folder of its own that Debian's Wine makes; ""
// when no server works in such a folder.
std::string ServerFolderOf(const std::string &AName) {
  std::error_code Error;
  for (const auto &Entry : std::filesystem::directory_iterator("/proc", Error)) {
    const std::string Pid = Entry.path().filename().string();
    if (Pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    char Target[4096];
    const ssize_t Length = readlink(("/proc/" + Pid + "/cwd").c_str(), Target, sizeof(Target) - 1);
    if (Length <= 0)
      continue;
    const std::string Folder(Target, size_t(Length));
    if (Folder.ends_with("/" + AName) && access((Folder + "/socket").c_str(), F_OK) == 0)
      return Folder;
  }
  return {};
}

// The process's prefix: chosen once, by the first slot that no other
// program of ours holds, and kept until the process ends.
struct TPrefixSlot {
  std::string Folder;
  std::string LogFile;
  std::string Problem;
};

} // namespace

std::string MainWinePrefix() {
  return CacheFolder() + "wine";
}

namespace {

// Where the prefixes were kept before they moved to the cache.
std::string OldWinePrefix() {
  return DataFolder() + "wine";
}

// A prefix an earlier version left at AOld is moved to ANew (our slot,
// locked, and not made yet) rather than made again, which takes a while and
// hundreds of megabytes. One that a running older program holds stays.
void MoveOldPrefix(const std::string &AOld, const std::string &ANew) {
  struct stat St;
  if (stat(AOld.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || access(ANew.c_str(), F_OK) == 0)
    return;
  const TDescriptor Lock(open((AOld + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!Lock.Valid() || flock(Lock.Handle(), LOCK_EX | LOCK_NB) != 0)
    return;
  if (const int Error = MoveFolder(AOld, ANew); Error != 0) {
    LogMessage("The Wine prefix " + AOld + " could not be moved to " + ANew + " (" +
                   std::strerror(Error) + "); a new one is made.",
               TMessageLevel::mlWarning);
    return;
  }
  unlink((AOld + ".log").c_str());
  unlink((AOld + ".lock").c_str());
  LogMessage("Wine prefix moved from " + WithHomeAsTilde(AOld) + " to " + WithHomeAsTilde(ANew),
             TMessageLevel::mlInformation);
}

const TPrefixSlot &PrefixSlot() {
  static const TPrefixSlot Slot = [] {
    TPrefixSlot Result;
    try {
      ForceFolders(CacheFolder());
    } catch (const std::exception &E) {
      Result.Problem = E.what();
      return Result;
    }
    for (int Slot = 0; Slot < PrefixSlots; ++Slot) {
      const std::string Suffix = Slot == 0 ? "" : "-" + std::to_string(Slot);
      const std::string Name = MainWinePrefix() + Suffix;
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
      MoveOldPrefix(OldWinePrefix() + Suffix, Name);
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
  std::vector<std::string> Folders = SearchFolders(APathVariable);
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

// --- The keeper -----------------------------------------------------------------

// A Wine program that does nothing but wait for its input to end, run on a
// thread of its own that lives as long as it: the Wine server of the prefix
// (started by Wine itself) runs while any Wine program does and ends itself
// soon after the last, closing Wine's own services properly. The keeper so
// holds the server for the session, and is told to die with that thread,
// so that no end of ours, a crash included, leaves Wine running.
class TWineSession::TKeeper {
public:
  TKeeper(const std::string &ALoader, const std::vector<std::string> &AEnvironment,
          const std::string &AServer, int ALog)
      : FServer(AServer), FEnvironment(AEnvironment),
        FLog(ALog >= 0 ? fcntl(ALog, F_DUPFD_CLOEXEC, 3) : -1) {
    std::unique_lock Guard(FLock);
    FThread = std::thread([this, ALoader] { Keep(ALoader); });
    FChanged.wait(Guard, [this] { return FStarted; });
  }
  ~TKeeper() {
    {
      std::lock_guard Guard(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  TKeeper(const TKeeper &) = delete;
  TKeeper &operator=(const TKeeper &) = delete;

  // 0 when it did not start; then StartError says why.
  int Pid() const { return FPid; }
  int StartError() const { return FStartError; }
  // What it writes: a line once Wine has made the prefix ready and runs it.
  const TDescriptor &Output() const { return FOutput; }
  bool Ended() const {
    std::lock_guard Guard(FLock);
    return FEnded;
  }

private:
  void Keep(const std::string &ALoader) {
    TSpawnOptions Options;
    Options.Environment = FEnvironment;
    // No window of Wine's asks anything on the first start.
    Options.Environment.insert(Options.Environment.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    Options.DieWithParent = true;
    TDescriptor Input;
    {
      std::lock_guard Guard(FLock);
      try {
        TSpawnedChild Child = SpawnChild(ALoader, {ALoader, "cmd"}, "/", Options);
        FStartError = Child.StartError;
        FPid = Child.Pid;
        Input = std::move(Child.Input);
        FOutput = std::move(Child.Output);
        // What Wine says on its standard error goes to the log.
        if (Child.Error.Valid())
          FErrors = std::move(Child.Error);
      } catch (const std::system_error &E) {
        FStartError = E.code().value();
      }
      FStarted = true;
    }
    FChanged.notify_all();
    if (FPid == 0)
      return;
    TChildProcess Keeper;
    Keeper.Attach(FPid);
    std::unique_lock Guard(FLock);
    while (!FStop) {
      FChanged.wait_for(Guard, 100ms);
      CopyErrors();
      if (!FEnded && Keeper.Ended())
        FEnded = true;
    }
    Guard.unlock();
    // The end of its input ends it; then every Wine program of the prefix
    // and the server are told to end at once rather than in a while.
    Input.Close();
    if (!WaitForEnd(Keeper, ServerEndTimeOut, nullptr))
      Keeper.KillGroup();
    Keeper.Ended();
    TSpawnOptions Quiet;
    Quiet.Environment = FEnvironment;
    Quiet.Streams = FLog.Handle();
    RunServer({"-k"}, Quiet);
    RunServer({"-w"}, Quiet);
  }

  void CopyErrors() {
    char Buffer[4096];
    ssize_t Count;
    while (FErrors.Valid() && (Count = read(FErrors.Handle(), Buffer, sizeof(Buffer))) > 0)
      if (FLog.Valid())
        (void)!write(FLog.Handle(), Buffer, size_t(Count));
  }

  void RunServer(const std::vector<std::string> &AArguments, const TSpawnOptions &AOptions) {
    std::vector<std::string> Arguments = {FServer};
    Arguments.insert(Arguments.end(), AArguments.begin(), AArguments.end());
    try {
      const TSpawnedChild Child = SpawnChild(FServer, Arguments, "/", AOptions);
      if (Child.Pid == 0)
        return;
      TChildProcess Process;
      Process.Attach(Child.Pid);
      if (!WaitForEnd(Process, ServerEndTimeOut, nullptr))
        Process.KillGroup();
    } catch (const std::system_error &) {
      // Then the server ends on its own, soon after the last Wine program.
    }
  }

  const std::string FServer;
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
  TDescriptor FOutput;
  TDescriptor FErrors;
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
  GServerRunning = Session->FKeeper != nullptr;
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
  const bool HadServer = FKeeper != nullptr;
  FKeeper.reset();
  if (!HadServer)
    return;
  {
    std::lock_guard Guard(GSessionLock);
    GServerRunning = false;
  }
  GSessionEnded.notify_all();
}

bool TWineSession::Ready() const {
  return FKeeper != nullptr && !FKeeper->Ended();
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
  FEnvironment = {"WINEPREFIX=" + WithoutTrailingSeparator(FPrefix), "WINEDEBUG=-all",
                  // No offer to install Mono or Gecko, no menu entries or file
                  // types added to the desktop.
                  "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
                  "WINESERVER=" + Wine.Server};
  const TDescriptor Log(
      open(Slot.LogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
  auto Failed = [&](const std::string &AWhat) {
    FKeeper.reset();
    const std::string Said = LastLine(Slot.LogFile);
    FProblem = "Cannot start: " + AWhat + (Said.empty() ? "" : " (" + Said + ")");
    LogMessage(FProblem + "; Wine's messages are in " + Slot.LogFile, TMessageLevel::mlWarning);
  };

  // A prefix whose making was cut short looks whole to Wine but is not:
  // only one with our mark is, any other is made again.
  const std::string Mark = FPrefix + ReadyMark;
  if (access(Mark.c_str(), F_OK) != 0) {
    std::error_code Error;
    std::filesystem::remove_all(FPrefix, Error);
    if (mkdir(FPrefix.c_str(), 0700) != 0)
      return Failed("the Wine prefix " + FPrefix + " cannot be made: " + std::strerror(errno));
  }

  // The first start makes the prefix (seconds); every start brings up
  // Wine's own services, which the first engine would otherwise wait for.
  // The keeper says a line once all that is done.
  FKeeper = std::make_unique<TKeeper>(Loader, FEnvironment, Wine.Server, Log.Handle());
  if (FKeeper->Pid() == 0)
    return Failed("Wine did not start: " + std::string(std::strerror(FKeeper->StartError())));
  const auto Deadline = std::chrono::steady_clock::now() + PrepareTimeOut;
  for (;;) {
    char Buffer[256];
    const ssize_t Count = read(FKeeper->Output().Handle(), Buffer, sizeof(Buffer));
    if (Count > 0 && std::memchr(Buffer, '\n', size_t(Count)) != nullptr)
      break;
    if (Count == 0 || FKeeper->Ended())
      return Failed("Wine could not prepare its prefix " + FPrefix);
    if (ACancel != nullptr && *ACancel)
      return Failed("cancelled while Wine was prepared");
    if (std::chrono::steady_clock::now() > Deadline)
      return Failed("Wine did not prepare its prefix " + FPrefix + " within " +
                    std::to_string(PrepareTimeOut.count()) + " s");
    pollfd Poll{FKeeper->Output().Handle(), POLLIN, 0};
    poll(&Poll, 1, 50);
  }

  // The server's socket lies in a folder named after the prefix's device
  // and inode: all of Wine's own that the sandbox lets through.
  struct stat PrefixStat;
  if (stat(FPrefix.c_str(), &PrefixStat) == 0)
    FServerFolder = ServerFolderOf(HexName("server-", PrefixStat));
  if (FServerFolder.empty())
    return Failed("the Wine server of " + FPrefix + " was not found");
  if (access(Mark.c_str(), F_OK) != 0) {
    const TDescriptor Made(open(Mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // Hundreds of megabytes in the user's cache: the user hears where.
    LogMessage("Wine prefix made in " + WithHomeAsTilde(WithoutTrailingSeparator(FPrefix)) + " (" +
                   std::to_string((DiskUsage(FPrefix) + (1 << 19)) >> 20) + " MB)",
               TMessageLevel::mlInformation);
  }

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
  Result.ReadOnlyFolders = {WithoutTrailingSeparator(FPrefix), FServerFolder,
                            WithoutTrailingSeparator(FolderOf(AProgram))};
  Result.PrivateFolders = FTempFolders;
  Result.Environment = FEnvironment;
  Result.SharesProcessIds = true;
  return Result;
}

} // namespace rw
