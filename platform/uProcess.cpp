#include "platform/uProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/close_range.h>
#include <mutex>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace rw {

namespace {

[[noreturn]] void RaiseLastError() {
  throw std::system_error(errno, std::generic_category());
}

// A descriptor 0, 1 or 2 would clash with the child's standard streams when
// they are put in place, so pipe ends are kept above them.
int AboveStandardStreams(int AHandle) {
  if (AHandle > STDERR_FILENO)
    return AHandle;
  const int Moved = fcntl(AHandle, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int Error = errno;
  close(AHandle);
  errno = Error;
  return Moved;
}

struct TPipe {
  TDescriptor Read;
  TDescriptor Write;
  TPipe() {
    int Handles[2];
    if (pipe2(Handles, O_CLOEXEC) != 0)
      RaiseLastError();
    Read = TDescriptor(AboveStandardStreams(Handles[0]));
    Write = TDescriptor(AboveStandardStreams(Handles[1]));
    if (!Read.Valid() || !Write.Valid())
      RaiseLastError();
  }
};

} // namespace

void MakePipe(TDescriptor &ARead, TDescriptor &AWrite) {
  TPipe Pipe;
  ARead = std::move(Pipe.Read);
  AWrite = std::move(Pipe.Write);
}

namespace {

void SetNonBlocking(const TDescriptor &ADescriptor) {
  const int Flags = fcntl(ADescriptor.Handle(), F_GETFL);
  if (Flags < 0 || fcntl(ADescriptor.Handle(), F_SETFL, Flags | O_NONBLOCK) != 0)
    RaiseLastError();
}

// Where a child finds the one descriptor it gets besides its standard streams.
constexpr int ExtraDescriptor = 3;

// The descriptor limit children get; rlim_cur 0 leaves ours.
rlimit GChildDescriptorLimit{};

// The children started and not reaped yet: their numbers, and so their
// process groups, cannot name anyone else's.
std::mutex LiveChildrenLock;
std::vector<pid_t> LiveChildren;

void AddLiveChild(pid_t APid) {
  std::lock_guard Guard(LiveChildrenLock);
  LiveChildren.push_back(APid);
}

void RemoveLiveChild(pid_t APid) {
  std::lock_guard Guard(LiveChildrenLock);
  std::erase(LiveChildren, APid);
}

// Starts the program in a child of its own process group with the given
// standard streams and folder. Between fork and exec only async-signal-safe
// calls are made. posix_spawn is not used: glibc's sets its internal signals
// (the one behind pthread_cancel among them) to "ignored" in the child, and
// that survives exec, so an engine that cancels a thread, as GNU Chess does
// with its input thread, hangs. Returns -1 when fork fails; an error of the
// child before exec is written to AReport as an int.
pid_t StartChild(int AInput, int AOutput, int AError, int AExtra, int AReport, const char *AFolder,
                 const char *APath, char *const *AArgv, char *const *AEnvironment,
                 bool ADieWithParent, int AProcessor) {
  const pid_t Parent = getpid();
  sigset_t All;
  sigset_t Previous;
  sigfillset(&All);
  pthread_sigmask(SIG_SETMASK, &All, &Previous);
  const pid_t Child = fork();
  if (Child != 0) {
    pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
    return Child;
  }
  // Every disposition back to the default: an ignored signal (we ignore
  // SIGPIPE) would stay ignored in the program. Handlers end with exec
  // anyway; glibc refuses its internal signals here, which is fine.
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  for (int Signal = 1; Signal < NSIG; ++Signal)
    sigaction(Signal, &Default, nullptr);
  setpgid(0, 0);
  // Threads it starts inherit the one processor.
  if (AProcessor >= 0) {
    cpu_set_t Processors;
    CPU_ZERO(&Processors);
    CPU_SET(AProcessor, &Processors);
    sched_setaffinity(0, sizeof(Processors), &Processors);
  }
  int Failure = 0;
  // SIGKILL once the thread that started it ends, which a crash of ours
  // does too; the parent may have gone before the request was made.
  if (ADieWithParent && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != Parent))
    _exit(127);
  const int Kept = AExtra >= 0 ? ExtraDescriptor : STDERR_FILENO;
  // The report must not give way to the extra descriptor.
  if (AExtra >= 0 && AReport == ExtraDescriptor)
    AReport = fcntl(AReport, F_DUPFD_CLOEXEC, ExtraDescriptor + 1);
  if (dup2(AInput, STDIN_FILENO) < 0 || dup2(AOutput, STDOUT_FILENO) < 0 ||
      dup2(AError, STDERR_FILENO) < 0 ||
      (AExtra >= 0 && (AExtra == ExtraDescriptor ? fcntl(AExtra, F_SETFD, 0)
                                                 : dup2(AExtra, ExtraDescriptor)) < 0) ||
      chdir(AFolder) != 0) {
    Failure = errno;
  } else {
    // Whatever other code opened without close-on-exec stays ours; the
    // report pipe is close-on-exec already.
    if (syscall(SYS_close_range, Kept + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int Fd = Kept + 1; Fd < 1024; ++Fd)
        fcntl(Fd, F_SETFD, FD_CLOEXEC);
    sigset_t None;
    sigemptyset(&None);
    sigprocmask(SIG_SETMASK, &None, nullptr);
    // A program that closes every descriptor up to the limit on its start
    // is slow under a large one.
    if (GChildDescriptorLimit.rlim_cur != 0)
      setrlimit(RLIMIT_NOFILE, &GChildDescriptorLimit);
    execve(APath, AArgv, AEnvironment != nullptr ? AEnvironment : environ);
    Failure = errno;
  }
  while (write(AReport, &Failure, sizeof(Failure)) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// The report pipe closes on a successful exec; otherwise it brings the
// child's errno. 0 for a start.
int ReadStartError(const TDescriptor &AReport) {
  int ChildError = 0;
  ssize_t Got;
  do
    Got = read(AReport.Handle(), &ChildError, sizeof(ChildError));
  while (Got < 0 && errno == EINTR);
  return Got == sizeof(ChildError) ? ChildError : 0;
}

void WaitForChild(pid_t APid) {
  int Status = 0;
  while (waitpid(APid, &Status, 0) < 0 && errno == EINTR) {
  }
}

std::mutex LeftChildrenLock;
std::vector<pid_t> LeftChildren;

void LeaveToReap(pid_t APid) {
  std::lock_guard Guard(LeftChildrenLock);
  LeftChildren.push_back(APid);
}

} // namespace

// --- TDescriptor --------------------------------------------------------------

TDescriptor &TDescriptor::operator=(TDescriptor &&AOther) noexcept {
  if (this != &AOther) {
    Close();
    FHandle = AOther.Release();
  }
  return *this;
}

void TDescriptor::Close() {
  if (FHandle >= 0)
    close(FHandle);
  FHandle = -1;
}

// --- Starting -----------------------------------------------------------------

TSpawnedChild SpawnChild(const std::string &APath, const std::vector<std::string> &AArguments,
                         const std::string &AFolder, int AExtra) {
  TSpawnOptions Options;
  Options.Extra = AExtra;
  return SpawnChild(APath, AArguments, AFolder, Options);
}

TSpawnedChild SpawnChild(const std::string &APath, const std::vector<std::string> &AArguments,
                         const std::string &AFolder, const TSpawnOptions &AOptions) {
  std::optional<TPipe> Input, Output, Error;
  TDescriptor Null;
  if (AOptions.Streams < 0) {
    Input.emplace();
    Output.emplace();
    Error.emplace();
    SetNonBlocking(Output->Read);
    SetNonBlocking(Error->Read);
  } else {
    Null = TDescriptor(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!Null.Valid())
      RaiseLastError();
  }

  std::vector<std::string> Arguments = AArguments;
  std::vector<char *> Argv;
  for (std::string &Argument : Arguments)
    Argv.push_back(Argument.data());
  Argv.push_back(nullptr);
  // Ours with the changes asked for, made here: the child may not allocate.
  std::vector<std::string> Environment;
  std::vector<char *> Envp;
  if (!AOptions.Environment.empty()) {
    Environment = ChangedEnvironment(AOptions.Environment);
    for (std::string &Variable : Environment)
      Envp.push_back(Variable.data());
    Envp.push_back(nullptr);
  }
  // The child changes its folder before it starts the program, so a
  // relative name is resolved against ours first.
  std::error_code Ignored;
  const std::string Path = std::filesystem::absolute(APath, Ignored).string();

  TPipe Report;
  TSpawnedChild Result;
  const pid_t Child = StartChild(
      Input ? Input->Read.Handle() : Null.Handle(),
      Output ? Output->Write.Handle() : AOptions.Streams,
      Error ? Error->Write.Handle() : AOptions.Streams, AOptions.Extra, Report.Write.Handle(),
      AFolder.c_str(), Path.empty() ? APath.c_str() : Path.c_str(), Argv.data(),
      Envp.empty() ? nullptr : Envp.data(), AOptions.DieWithParent, AOptions.Processor);
  if (Child < 0)
    RaiseLastError();
  Report.Write.Close();
  Result.StartError = ReadStartError(Report.Read);
  if (Result.StartError != 0) {
    WaitForChild(Child);
    return Result;
  }
  Result.Pid = Child;
  AddLiveChild(Child);
  if (Input) {
    Result.Input = std::move(Input->Write);
    Result.Output = std::move(Output->Read);
    Result.Error = std::move(Error->Read);
  }
  return Result;
}

std::vector<std::string> ChangedEnvironment(const std::vector<std::string> &AChanges) {
  std::vector<std::string> Result;
  for (char **Variable = environ; *Variable != nullptr; ++Variable)
    Result.emplace_back(*Variable);
  for (const std::string &Change : AChanges) {
    const std::string Name = Change.substr(0, Change.find('='));
    std::erase_if(Result, [&Name](const std::string &AVariable) {
      return AVariable.size() > Name.size() && AVariable.compare(0, Name.size(), Name) == 0 &&
             AVariable[Name.size()] == '=';
    });
    if (Change.find('=') != std::string::npos)
      Result.push_back(Change);
  }
  return Result;
}

// --- TChildProcess ------------------------------------------------------------

void TChildProcess::Attach(pid_t APid) {
  FPid = APid;
  FReaped = false;
  FStatus = 0;
  FUsage = rusage{};
}

void TChildProcess::Detach() {
  if (!Ended())
    LeaveToReap(FPid);
  FPid = 0;
  FReaped = false;
}

bool TChildProcess::Ended() {
  if (FPid <= 0 || FReaped)
    return true;
  int Status = 0;
  rusage Usage{};
  pid_t Result;
  do
    Result = wait4(FPid, &Status, WNOHANG, &Usage);
  while (Result < 0 && errno == EINTR);
  if (Result == 0)
    return false;
  FReaped = true;
  RemoveLiveChild(FPid);
  // ECHILD: someone else reaped it (SIGCHLD ignored), and the status is lost.
  FStatus = Result == FPid ? Status : 0;
  FUsage = Result == FPid ? Usage : rusage{};
  return true;
}

uint32_t TChildProcess::ExitStatus() const {
  if (WIFSIGNALED(FStatus))
    return 128 + static_cast<uint32_t>(WTERMSIG(FStatus));
  return WIFEXITED(FStatus) ? static_cast<uint32_t>(WEXITSTATUS(FStatus)) : 0;
}

bool TChildProcess::EndedBySignal(int ASignal) const {
  return WIFSIGNALED(FStatus) && WTERMSIG(FStatus) == ASignal;
}

int TChildProcess::EndSignal() const {
  return WIFSIGNALED(FStatus) ? WTERMSIG(FStatus) : 0;
}

void TChildProcess::SignalGroup(int ASignal) const {
  if (kill(-FPid, ASignal) != 0)
    kill(FPid, ASignal);
}

void TChildProcess::KillGroup() {
  SignalGroup(SIGKILL);
  // A killed process is gone within moments.
  for (int Attempt = 0; Attempt < 2000 && !Ended(); ++Attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TChildProcess::SetNiceValue(int AValue) const {
  setpriority(PRIO_PROCESS, static_cast<id_t>(FPid), AValue);
}

uint64_t TChildProcess::PeakMemory() {
  if (FPid <= 0)
    return 0;
  if (!Ended()) {
    std::ifstream Status("/proc/" + std::to_string(FPid) + "/status");
    std::string Line;
    while (std::getline(Status, Line))
      if (Line.starts_with("VmHWM:"))
        return std::stoull(Line.substr(6)) * 1024;
    // Between its end and our look: what the end tells.
    if (!Ended())
      return 0;
  }
  return static_cast<uint64_t>(std::max<long>(FUsage.ru_maxrss, 0)) * 1024;
}

// --- The rest -----------------------------------------------------------------

void ReapLeftChildren() {
  std::lock_guard Guard(LeftChildrenLock);
  std::erase_if(LeftChildren, [](pid_t APid) {
    int Status;
    const pid_t Result = waitpid(APid, &Status, WNOHANG);
    const bool Reaped = Result != 0 && !(Result < 0 && errno == EINTR);
    if (Reaped)
      RemoveLiveChild(APid);
    return Reaped;
  });
}

void KillAllChildren() {
  std::lock_guard Guard(LiveChildrenLock);
  for (pid_t Child : LiveChildren)
    if (kill(-Child, SIGKILL) != 0)
      kill(Child, SIGKILL);
}

void RaiseDescriptorLimit() {
  rlimit Limit{};
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur >= Limit.rlim_max)
    return;
  const rlimit Before = Limit;
  Limit.rlim_cur = Limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &Limit) == 0 && GChildDescriptorLimit.rlim_cur == 0)
    GChildDescriptorLimit = Before;
}

void IgnoreBrokenPipeSignal() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    struct sigaction Current {};
    if (sigaction(SIGPIPE, nullptr, &Current) == 0 && Current.sa_handler == SIG_DFL)
      signal(SIGPIPE, SIG_IGN);
  });
}

size_t UnreadPipeBytes(const TDescriptor &APipe) {
  int Count = 0;
  // On a pipe FIONREAD answers for either end: what waits in the buffer.
  if (!APipe.Valid() || ioctl(APipe.Handle(), FIONREAD, &Count) != 0 || Count < 0)
    return 0;
  return size_t(Count);
}

} // namespace rw
