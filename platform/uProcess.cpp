// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <dlfcn.h>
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

// Everything the child needs, made ready before it exists: it shares our
// memory until its exec and may not allocate, take a lock or touch anything
// another thread of ours could be changing.
struct TChildStart {
  int Input = -1;
  int Output = -1;
  int Error = -1;
  int Extra = -1;
  const char *Folder = nullptr;
  const char *Path = nullptr;
  char *const *Argv = nullptr;
  char *const *Environment = nullptr;
  pid_t Parent = 0;
  bool DieWithParent = false;
  bool Pinned = false;
  cpu_set_t Processors{};
  // rlim_cur 0: ours.
  rlimit64 DescriptorLimit{};
  // Written by the child when it cannot start the program; we read it once
  // it has gone, as until then we do not run.
  int Failure = 0;
};

// A kernel signal action that is all zeros: the default disposition, no
// flags, nothing blocked while it runs, whatever the architecture's layout.
struct TDefaultAction {
  unsigned long Words[8] = {};
};
// The kernel's signal set: 64 signals.
constexpr size_t KernelSigsetSize = 8;

// Puts ADescriptor in place as ATarget, open across the exec.
long PutInPlace(int ADescriptor, int ATarget) {
  if (ADescriptor == ATarget)
    return syscall(SYS_fcntl, ATarget, F_SETFD, 0);
  return syscall(SYS_dup3, ADescriptor, ATarget, 0);
}

// The child, on a stack of its own in our memory, until its exec. Only raw
// system calls: a library call could take a lock another thread of ours
// holds, and a sanitizer's wrapper would note what the child does as ours.
__attribute__((no_sanitize("address", "thread", "undefined"))) int ChildMain(void *AStart) {
  TChildStart &Start = *static_cast<TChildStart *>(AStart);
  // Every disposition back to the default, glibc's own signals among them:
  // an ignored signal (we ignore SIGPIPE) would stay ignored in the
  // program. Our handlers could not run here anyway: every signal is
  // blocked until the exec.
  const TDefaultAction Default;
  for (int Signal = 1; Signal <= int(KernelSigsetSize * 8); ++Signal)
    if (Signal != SIGKILL && Signal != SIGSTOP)
      syscall(SYS_rt_sigaction, Signal, &Default, nullptr, KernelSigsetSize);
  syscall(SYS_setpgid, 0, 0);
  // Threads it starts inherit the one processor.
  if (Start.Pinned)
    syscall(SYS_sched_setaffinity, 0, sizeof(Start.Processors), &Start.Processors);
  // SIGKILL once the thread that started it ends, which a crash of ours
  // does too; the parent may have gone before the request was made.
  if (Start.DieWithParent && (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 ||
                              syscall(SYS_getppid) != Start.Parent))
    syscall(SYS_exit, 127);
  const int Kept = Start.Extra >= 0 ? ExtraDescriptor : STDERR_FILENO;
  if (PutInPlace(Start.Input, STDIN_FILENO) < 0 || PutInPlace(Start.Output, STDOUT_FILENO) < 0 ||
      PutInPlace(Start.Error, STDERR_FILENO) < 0 ||
      (Start.Extra >= 0 && PutInPlace(Start.Extra, ExtraDescriptor) < 0) ||
      syscall(SYS_chdir, Start.Folder) != 0) {
    Start.Failure = errno;
    syscall(SYS_exit, 127);
  }
  // Whatever other code opened without close-on-exec stays ours.
  if (syscall(SYS_close_range, Kept + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int Fd = Kept + 1; Fd < 1024; ++Fd)
      syscall(SYS_fcntl, Fd, F_SETFD, FD_CLOEXEC);
  // A program that closes every descriptor up to the limit on its start
  // is slow under a large one.
  if (Start.DescriptorLimit.rlim_cur != 0)
    syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, &Start.DescriptorLimit, nullptr);
  const uint64_t None = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &None, nullptr, KernelSigsetSize);
  syscall(SYS_execve, Start.Path, Start.Argv, Start.Environment);
  Start.Failure = errno;
  syscall(SYS_exit, 127);
  return 127;
}

#if defined(__SANITIZE_THREAD__)
#define RW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RW_THREAD_SANITIZER 1
#endif
#endif

using TClone = int (*)(int (*)(void *), void *, int, void *, ...);

// The C library's clone. ThreadSanitizer's stand-in takes every clone for a
// fork and notes the child's state in memory that this child shares with
// us, after which we could start no thread.
TClone LibraryClone() {
#ifdef RW_THREAD_SANITIZER
  static const TClone Library = [] {
    void *LibC = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void *Found = LibC != nullptr ? dlsym(LibC, "clone") : nullptr;
    return Found != nullptr ? reinterpret_cast<TClone>(Found) : TClone(&clone);
  }();
  return Library;
#else
  return &clone;
#endif
}

// Starts the program in a child of its own process group. The child shares
// our memory and we wait until it has started the program or failed
// (CLONE_VFORK): fork would copy the page tables of a large process with
// many threads, a cost that grows with us and not with the engine. Nor is
// posix_spawn used: glibc's sets its internal signals (the one behind
// pthread_cancel among them) to "ignored" in the child, and that survives
// exec, so an engine that cancels a thread, as GNU Chess does with its input
// thread, hangs. Returns -1 when the clone fails; AStart.Failure then holds
// the child's error number when it could not start the program.
pid_t StartChild(TChildStart &AStart) {
  AStart.Parent = getpid();
  // The child must not run a handler of ours in our memory before it has
  // put every disposition back to the default: everything stays blocked,
  // glibc's own signals too, until it execs.
  const uint64_t All = ~uint64_t(0);
  uint64_t Previous = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &All, &Previous, KernelSigsetSize);
  // Enough for the few system calls above; on our own stack, which stays
  // ours while we wait.
  alignas(64) char Stack[16384];
  const pid_t Child =
      LibraryClone()(ChildMain, Stack + sizeof(Stack), CLONE_VM | CLONE_VFORK | SIGCHLD, &AStart);
  const int Error = errno;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &Previous, nullptr, KernelSigsetSize);
  errno = Error;
  return Child;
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

  TChildStart Start;
  Start.Input = Input ? Input->Read.Handle() : Null.Handle();
  Start.Output = Output ? Output->Write.Handle() : AOptions.Streams;
  Start.Error = Error ? Error->Write.Handle() : AOptions.Streams;
  Start.Extra = AOptions.Extra;
  Start.Folder = AFolder.c_str();
  Start.Path = Path.empty() ? APath.c_str() : Path.c_str();
  Start.Argv = Argv.data();
  Start.Environment = Envp.empty() ? environ : Envp.data();
  Start.DieWithParent = AOptions.DieWithParent;
  if (AOptions.Processor >= 0) {
    Start.Pinned = true;
    CPU_ZERO(&Start.Processors);
    CPU_SET(AOptions.Processor, &Start.Processors);
  }
  Start.DescriptorLimit = {GChildDescriptorLimit.rlim_cur, GChildDescriptorLimit.rlim_max};
  TSpawnedChild Result;
  const pid_t Child = StartChild(Start);
  if (Child < 0)
    RaiseLastError();
  Result.StartError = Start.Failure;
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
