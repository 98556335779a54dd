// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uSandbox.h"

#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uProcess.h"
#include "services/uLog.h"
#include "services/uSandboxShares.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rw {

namespace {

std::mutex GSandboxLock;
TSandboxSettings GSettings;
// What the one try of bubblewrap found: its path, or why it cannot be used.
std::optional<std::string> GProgram;
std::string GUnavailable;
bool GSized = false;
// Where to look for bubblewrap instead of PATH; "" for PATH.
std::string GLookup;
constexpr const char *NotInstalled = "bubblewrap (bwrap) is not installed";

std::string FindOnPath(const char *AName) {
  for (const std::string &Folder : PathFolders())
    if (const std::string Candidate = Folder + "/" + AName; IsExecutableFile(Candidate))
      return Candidate;
  return {};
}

// The first line bubblewrap wrote to standard error.
std::string FirstLine(const TDescriptor &AError) {
  char Buffer[1024];
  const ssize_t Count = read(AError.Handle(), Buffer, sizeof(Buffer));
  if (Count <= 0)
    return {};
  std::string Text(Buffer, size_t(Count));
  return Text.substr(0, Text.find('\n'));
}

// Gives every private folder of ACommand (bubblewrap's options so far) its
// size. A little over the bound, so that the watcher sees a folder that was
// filled to the bound as passing it.
void SizePrivateFolders(std::vector<std::string> &ACommand, uint64_t ABytes) {
  if (ABytes == 0)
    return;
  const std::string Size = std::to_string(ABytes + (uint64_t(1) << 20));
  for (size_t At = 0; At < ACommand.size(); ++At)
    if (ACommand[At] == "--tmpfs") {
      ACommand.insert(ACommand.begin() + std::ptrdiff_t(At), {"--size", Size});
      At += 3; // past the folder
    }
}

// The file system every engine sees: all of it read-only, with private,
// empty folders over the places that hold the user's files and other
// programs' sockets.
std::vector<std::string> PrivateLayout(const std::string &AProgram) {
  std::vector<std::string> Result = {AProgram, "--ro-bind", "/", "/", "--dev", "/dev", "--tmpfs",
                                     "/dev/shm", "--proc", "/proc",
                                     // Sockets stay usable on a read-only mount: the session bus,
                                     // the display's and other programs' sockets live below these.
                                     "--tmpfs", "/tmp", "--tmpfs", "/run"};
  for (const std::string &Home : PrivateHomes())
    Result.insert(Result.end(), {"--tmpfs", Home});
  return Result;
}

// Runs a command in an empty sandbox laid out as an engine's: user
// namespaces may be switched off, a container may forbid them, a home may
// lie where no folder can be made. "" when it worked, else why not.
std::string TrySandbox(const std::string &AProgram, bool ASized) {
  std::vector<std::string> Command = PrivateLayout(AProgram);
  if (ASized)
    SizePrivateFolders(Command, uint64_t(1) << 20);
  Command.insert(Command.end(), {"--unshare-all", "--die-with-parent", "--", "true"});
  TSpawnedChild Child = SpawnChild(AProgram, Command, "/");
  if (Child.StartError != 0)
    return std::strerror(Child.StartError);
  TChildProcess Process;
  Process.Attach(Child.Pid);
  for (int Look = 0; Look < 5000 && !Process.Ended(); ++Look)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!Process.Ended()) {
    Process.KillGroup();
    return "it did not end";
  }
  if (Process.ExitStatus() == 0)
    return {};
  const std::string Said = FirstLine(Child.Error);
  return Said.empty() ? "exit code " + std::to_string(Process.ExitStatus()) : Said;
}

void FindSandbox() {
  if (GProgram)
    return;
  std::string Program = GLookup.empty() ? FindOnPath("bwrap") : GLookup;
  if (!IsExecutableFile(Program))
    Program.clear();
  if (Program.empty()) {
    GProgram = "";
    GUnavailable = NotInstalled;
    return;
  }
  // bubblewrap sizes its tmpfs mounts from version 0.8.0 on; before, the
  // private folders go without a size and only the watcher bounds them.
  GSized = TrySandbox(Program, true).empty();
  const std::string Failure = GSized ? std::string() : TrySandbox(Program, false);
  if (!GSized && Failure.empty())
    LogMessage("bubblewrap cannot size its private folders (--size needs version 0.8.0).",
               TMessageLevel::mlWarning);
  GProgram = Failure.empty() ? Program : "";
  if (!Failure.empty()) {
    std::string Said = Failure;
    while (!Said.empty() && Said.back() == '.')
      Said.pop_back();
    GUnavailable = "bubblewrap cannot make one here (" + Said + ")";
  }
}

std::string RealPath(const std::string &APath) {
  const std::string Resolved = ResolvedPath(APath);
  return Resolved.empty() ? APath : Resolved;
}

} // namespace

std::vector<std::string> PrivateHomes() {
  // Engines find their home by $HOME or by the password database, and the
  // two differ under sudo, in services and in test harnesses: a learning
  // file or a log in either must land somewhere writable.
  std::vector<std::string> Result;
  auto Add = [&Result](const char *AHome) {
    if (AHome == nullptr || AHome[0] != '/')
      return;
    const std::string Home = WithoutTrailingSeparator(AHome);
    struct stat Stat;
    if (Home != "/" && std::find(Result.begin(), Result.end(), Home) == Result.end() &&
        stat(Home.c_str(), &Stat) == 0 && S_ISDIR(Stat.st_mode))
      Result.push_back(Home);
  };
  Add(std::getenv("HOME"));
  // The database is asked once: every engine start needs it, and it may be
  // a file to parse or a directory service to ask.
  static const std::string DatabaseHome = [] {
    struct passwd Entry;
    struct passwd *Found = nullptr;
    char Buffer[4096];
    return getpwuid_r(getuid(), &Entry, Buffer, sizeof(Buffer), &Found) == 0 && Found != nullptr
               ? std::string(Found->pw_dir)
               : std::string();
  }();
  Add(DatabaseHome.c_str());
  return Result;
}

void SetSandboxSettings(const TSandboxSettings &AValue) {
  std::lock_guard Guard(GSandboxLock);
  GSettings = AValue;
}

TSandboxSettings SandboxSettings() {
  std::lock_guard Guard(GSandboxLock);
  return GSettings;
}

void RWSandboxSettings(TDIniFile &AIniFile, TSandboxSettings &ASettings, bool ASave) {
  AIniFile.RWBool("Sandbox", "Enabled", ASettings.Enabled, ASave);
  AIniFile.RWBool("Sandbox", "WritableEngineFolder", ASettings.WritableEngineFolder, ASave);
  std::string Shares;
  for (const std::string &Share : ASettings.Shares)
    Shares += (Shares.empty() ? "" : ":") + Share;
  AIniFile.RWString("Sandbox", "Share", Shares, ASave);
  ASettings.Shares = SearchFolders(Shares);
  TEngineBounds &Bounds = ASettings.Bounds;
  AIniFile.RWNum("Sandbox", "MaxProcesses", Bounds.MaxProcesses, ASave);
  constexpr uint64_t MB = uint64_t(1) << 20;
  int64_t Memory = Bounds.MaxMemory == DefaultMaxMemory() ? -1 : int64_t(Bounds.MaxMemory / MB);
  AIniFile.RWNum("Sandbox", "MaxMemoryMB", Memory, ASave);
  Bounds.MaxMemory = Memory < 0 ? DefaultMaxMemory() : uint64_t(Memory) * MB;
  uint64_t Tmpfs = Bounds.TmpfsSize / MB;
  AIniFile.RWNum("Sandbox", "TmpfsSizeMB", Tmpfs, ASave);
  Bounds.TmpfsSize = Tmpfs * MB;
}

std::string SandboxProgram() {
  std::lock_guard Guard(GSandboxLock);
  if (!GSettings.Enabled)
    return {};
  FindSandbox();
  return *GProgram;
}

bool SandboxMissing() {
  std::lock_guard Guard(GSandboxLock);
  if (!GSettings.Enabled)
    return false;
  FindSandbox();
  return GProgram->empty();
}

std::string SandboxUnavailable() {
  std::lock_guard Guard(GSandboxLock);
  FindSandbox();
  return GUnavailable;
}

std::string SandboxRemedy() {
  std::lock_guard Guard(GSandboxLock);
  FindSandbox();
  return GUnavailable == NotInstalled ? "Install it (apt install bubblewrap)" : "";
}

void SetSandboxLookup(const std::string &AProgram) {
  std::lock_guard Guard(GSandboxLock);
  GLookup = AProgram;
  GProgram.reset();
  GUnavailable.clear();
  GSized = false;
}

std::string SandboxNotice() {
  std::lock_guard Guard(GSandboxLock);
  if (!GSettings.Enabled)
    return "Engines run without a sandbox: it is turned off.";
  FindSandbox();
  return GProgram->empty() ? "Engines run without a sandbox: " + GUnavailable + "." : "";
}

std::vector<std::string> SandboxedCommand(const std::string &ASandbox, const std::string &AProgram,
                                          const std::vector<std::string> &AArguments,
                                          const std::string &AFolder, int AInfoFd,
                                          const TSandboxNeeds &ANeeds) {
  const TSandboxSettings Settings = SandboxSettings();
  std::vector<std::string> Result = PrivateLayout(ASandbox);
  // What the engine reaches in the private places, shown read-only; the
  // engine's folder, and the real one of its program, over them.
  std::vector<std::string> Bound = SandboxShares(AProgram, AFolder, Settings.Shares);
  for (const std::string &Folder : Bound)
    Result.insert(Result.end(), {"--ro-bind", Folder, Folder});
  const char *Bind = Settings.WritableEngineFolder ? "--bind" : "--ro-bind";
  Result.insert(Result.end(), {Bind, RealPath(AFolder), AFolder});
  Bound.push_back(AFolder);
  const std::string ProgramFolder = FolderOf(RealPath(AProgram));
  if (ProgramFolder != WithTrailingSeparator(RealPath(AFolder))) {
    Result.insert(Result.end(), {"--ro-bind", ProgramFolder, ProgramFolder});
    Bound.push_back(ProgramFolder);
  }
  for (const std::string &Folder : ANeeds.ReadOnlyFolders) {
    Result.insert(Result.end(), {"--ro-bind", Folder, Folder});
    Bound.push_back(Folder);
  }
  for (const std::string &Folder : ANeeds.PrivateFolders)
    Result.insert(Result.end(), {"--tmpfs", Folder});
  // Secrets that show through any of it are hidden again: an empty folder
  // that cannot be written, or an empty file.
  for (std::string &Folder : Bound)
    Folder = WithoutTrailingSeparator(Folder);
  for (const std::string &Secret : SecretsBelow(Bound)) {
    struct stat Stat;
    if (stat(Secret.c_str(), &Stat) == 0 && S_ISDIR(Stat.st_mode))
      Result.insert(Result.end(), {"--tmpfs", Secret, "--remount-ro", Secret});
    else
      Result.insert(Result.end(), {"--ro-bind", "/dev/null", Secret});
  }
  if (ANeeds.SharesProcessIds)
    Result.insert(Result.end(), {"--unshare-user-try", "--unshare-ipc", "--unshare-net",
                                 "--unshare-uts", "--unshare-cgroup-try"});
  else
    Result.push_back("--unshare-all");
  Result.insert(Result.end(), {"--die-with-parent", "--new-session", "--cap-drop", "ALL"});
  for (const char *Variable :
       {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"})
    Result.insert(Result.end(), {"--unsetenv", Variable});
  for (const std::string &Variable : ANeeds.Environment) {
    const size_t Equals = Variable.find('=');
    if (Equals == std::string::npos)
      Result.insert(Result.end(), {"--unsetenv", Variable});
    else
      Result.insert(Result.end(),
                    {"--setenv", Variable.substr(0, Equals), Variable.substr(Equals + 1)});
  }
  bool Sized;
  {
    std::lock_guard Guard(GSandboxLock);
    Sized = GSized;
  }
  if (Sized)
    SizePrivateFolders(Result, Settings.Bounds.TmpfsSize);
  Result.insert(Result.end(), {"--chdir", AFolder, "--info-fd", std::to_string(AInfoFd), "--"});
  Result.push_back(AProgram);
  Result.insert(Result.end(), AArguments.begin() + (AArguments.empty() ? 0 : 1), AArguments.end());
  return Result;
}

int SandboxStartError(const std::string &AErrorText) {
  const std::string Mark = "bwrap: execvp ";
  const size_t At = AErrorText.find(Mark);
  if (At == std::string::npos)
    return 0;
  const size_t LineEnd = AErrorText.find('\n', At);
  const std::string Line =
      AErrorText.substr(At, LineEnd == std::string::npos ? LineEnd : LineEnd - At);
  const size_t Colon = Line.rfind(": ");
  if (Colon == std::string::npos)
    return 0;
  const std::string Message = Line.substr(Colon + 2);
  for (int Error = 1; Error < 134; ++Error)
    if (Message == std::strerror(Error))
      return Error;
  return 0;
}

int SandboxChildPid(const std::string &AInfoText) {
  const std::string Key = "\"child-pid\"";
  const size_t At = AInfoText.find(Key);
  if (At == std::string::npos)
    return 0;
  size_t Digits = AInfoText.find_first_of("0123456789", At + Key.size());
  if (Digits == std::string::npos)
    return 0;
  return std::atoi(AInfoText.c_str() + Digits);
}

} // namespace rw
