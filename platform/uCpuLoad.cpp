// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uCpuLoad.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>

namespace rw {

namespace {

// A process tree deeper or wider than this is not an engine we can pace
// anyway; the bounds keep one sample cheap whatever an engine starts.
constexpr unsigned MaxDepth = 8;
constexpr size_t MaxProcesses = 256;

} // namespace

bool ReadProcNumber(std::string_view &AText, uint64_t &AValue) {
  while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t'))
    AText.remove_prefix(1);
  const auto [End, Error] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
  if (Error != std::errc() || End == AText.data())
    return false;
  AText.remove_prefix(size_t(End - AText.data()));
  return true;
}

std::string_view ReadProcFile(int ADirFd, const char *APath, char *ABuffer, size_t ASize) {
  const int Handle = ::openat(ADirFd, APath, O_RDONLY | O_CLOEXEC);
  if (Handle < 0)
    return {};
  const ssize_t Count = ::read(Handle, ABuffer, ASize);
  ::close(Handle);
  return Count > 0 ? std::string_view(ABuffer, size_t(Count)) : std::string_view();
}

namespace {

// The bytes of a "AKey <number> kB" line of a /proc file such as status or
// meminfo.
std::optional<uint64_t> KilobyteField(std::string_view AText, std::string_view AKey) {
  const size_t At = AText.find(AKey);
  if (At == std::string_view::npos)
    return std::nullopt;
  AText.remove_prefix(At + AKey.size());
  uint64_t Kilobytes = 0;
  if (!ReadProcNumber(AText, Kilobytes))
    return std::nullopt;
  return Kilobytes * 1024;
}

} // namespace

std::optional<TSchedulerTimes> ParseSchedStat(std::string_view AText) {
  TSchedulerTimes Result;
  if (!ReadProcNumber(AText, Result.Running) || !ReadProcNumber(AText, Result.Waiting))
    return std::nullopt;
  return Result;
}

std::optional<TSchedulerTimes> ParseStatTimes(std::string_view AText, long ATicksPerSecond) {
  // The command name in parentheses may hold spaces and parentheses itself;
  // the fields after its last ")" start with the state (field 3).
  const size_t Close = AText.rfind(')');
  if (Close == std::string_view::npos || ATicksPerSecond <= 0)
    return std::nullopt;
  AText.remove_prefix(Close + 1);
  uint64_t Ticks = 0;
  for (int Number = 3; Number <= 15; ++Number) {
    while (!AText.empty() && AText.front() == ' ')
      AText.remove_prefix(1);
    if (AText.empty())
      return std::nullopt;
    if (Number == 14 || Number == 15) {
      uint64_t Value = 0;
      if (!ReadProcNumber(AText, Value) ||
          (!AText.empty() && AText.front() != ' ' && AText.front() != '\n'))
        return std::nullopt;
      Ticks += Value;
    } else {
      const size_t Blank = AText.find(' ');
      AText.remove_prefix(Blank == std::string_view::npos ? AText.size() : Blank);
    }
  }
  return TSchedulerTimes{Ticks * (1000000000ull / uint64_t(ATicksPerSecond)), 0};
}

char ParseStatState(std::string_view AText) {
  const size_t Close = AText.rfind(')');
  return Close != std::string_view::npos && Close + 2 < AText.size() && AText[Close + 1] == ' '
             ? AText[Close + 2]
             : 0;
}

namespace {

// What a figure grew by since ALast; a smaller figure is a new thread that
// reuses the number.
uint64_t Grown(uint64_t ANow, uint64_t ALast) { return ANow >= ALast ? ANow - ALast : ANow; }

} // namespace

void TProcessTreeTimes::Add(int ATid, const TSchedulerTimes &ANow, bool AReady) {
  TSchedulerTimes &Last = FLast[ATid];
  FTotal.Running += Grown(ANow.Running, Last.Running);
  FTotal.Waiting += Grown(ANow.Waiting, Last.Waiting);
  Last = ANow;
  if (!FStepping)
    return;
  // The engine's step is measured from the thread's figures at the last
  // step, whoever sampled in between.
  TThreadStep &Step = FStepLast[ATid];
  uint64_t Ran = Grown(ANow.Running, Step.Times.Running);
  uint64_t Waited = Grown(ANow.Waiting, Step.Times.Waiting);
  if (ANow.Running < Step.Times.Running || ANow.Waiting < Step.Times.Waiting)
    Step = TThreadStep{};
  Step.Times = ANow;
  // Time already counted as waiting comes first out of the waiting the
  // scheduler accounts now, then out of running that was accounted late.
  const uint64_t OutOfWaited = std::min(Step.Credit, Waited);
  Waited -= OutOfWaited;
  Step.Credit -= OutOfWaited;
  const uint64_t OutOfRan = std::min(Step.Credit, Ran);
  Ran -= OutOfRan;
  Step.Credit -= OutOfRan;
  // Ready to run at both ends of the step, it was on a processor or waited
  // for one all along: what no figure shows yet is a wait under way, which
  // the scheduler accounts only once the thread runs again.
  const uint64_t Wall = uint64_t(FStepWall);
  if (AReady && Step.Ready && Ran + Waited < Wall) {
    Step.Credit += Wall - Ran - Waited;
    Waited = Wall - Ran;
  }
  Step.Ready = AReady;
  if (FStepWall > 0) {
    FNoneRan *= 1 - std::min(1.0, double(Ran) / FStepWall);
    FNoneActive *= 1 - std::min(1.0, double(Ran + Waited) / FStepWall);
  }
}

std::optional<uint64_t> ParsePeakResident(std::string_view AText) {
  return KilobyteField(AText, "VmHWM:");
}

namespace {

// Files held open by all trees together.
std::atomic<size_t> HeldByAll{0};

} // namespace

size_t TProcessTreeTimes::HeldAllowance() {
  static const size_t Result = [] {
    rlimit Limit{};
    if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0)
      return size_t(256);
    if (Limit.rlim_cur == RLIM_INFINITY)
      return size_t(1) << 16;
    return size_t(Limit.rlim_cur / 4);
  }();
  return Result;
}

bool TProcessTreeTimes::MayHold() {
  if (FHeld >= MaxHeld)
    return false;
  for (size_t Now = HeldByAll.load(); Now < HeldAllowance();)
    if (HeldByAll.compare_exchange_weak(Now, Now + 1)) {
      ++FHeld;
      return true;
    }
  return false;
}

TProcessTreeTimes::~TProcessTreeTimes() {
  for (auto &[Pid, Files] : FFiles) {
    for (auto &[Tid, Thread] : Files.Threads)
      ReleaseThread(Tid, Thread);
    Release(Files.Tasks);
  }
  Release(FStat);
}

TSchedulerTimes TProcessTreeTimes::Total() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FTotal;
}

TSchedulerTimes TProcessTreeTimes::Engine() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FEngine;
}

uint64_t TProcessTreeTimes::PeakMemory() const {
  std::lock_guard<std::mutex> Guard(FLock);
  uint64_t Result = 0;
  for (const auto &[Pid, Peak] : FPeaks)
    Result += Peak;
  return Result;
}

size_t TProcessTreeTimes::Held() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FHeld;
}

void TProcessTreeTimes::Release(int &AHandle) {
  if (AHandle < 0)
    return;
  ::close(AHandle);
  AHandle = -1;
  --FHeld;
  --HeldByAll;
}

void TProcessTreeTimes::ReleaseThread(int ATid, TThreadFiles &AThread) {
  Release(AThread.Times);
  Release(AThread.Children);
  Release(AThread.State);
  // What was counted ahead for it will not be accounted now.
  FStepLast.erase(ATid);
}

std::string_view TProcessTreeTimes::ReadHeld(int ADir, const char *APath, int &AHandle,
                                             char *ABuffer, size_t ASize, bool &AGone) {
  if (AHandle >= 0) {
    const ssize_t Count = ::pread(AHandle, ABuffer, ASize, 0);
    if (Count >= 0)
      return std::string_view(ABuffer, size_t(Count));
    // The thread has gone; its number may be another's by now.
    Release(AHandle);
    AGone = true;
  }
  const int Handle = ::openat(ADir, APath, O_RDONLY | O_CLOEXEC);
  if (Handle < 0)
    return {};
  const ssize_t Count = ::pread(Handle, ABuffer, ASize, 0);
  if (Count < 0) {
    ::close(Handle);
    return {};
  }
  if (MayHold())
    AHandle = Handle;
  else
    ::close(Handle);
  return std::string_view(ABuffer, size_t(Count));
}

bool TProcessTreeTimes::ListThreads(TProcessFiles &AFiles, int APid, std::vector<int> &AThreads) {
  // A held folder of a process that has gone lists nothing; its number may
  // be another's by now, so it is looked up by name once more.
  for (int Try = 0; Try < 2; ++Try) {
    int Handle = AFiles.Tasks;
    if (Handle >= 0) {
      ::lseek(Handle, 0, SEEK_SET);
    } else {
      const std::string TaskPath = "/proc/" + std::to_string(APid) + "/task";
      Handle = ::open(TaskPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (Handle < 0)
        return false;
    }
    AThreads.clear();
    alignas(8) char Buffer[4096];
    ssize_t Count;
    while ((Count = ::getdents64(Handle, Buffer, sizeof(Buffer))) > 0)
      for (ssize_t At = 0; At < Count;) {
        const auto *Entry = reinterpret_cast<const dirent64 *>(Buffer + At);
        At += Entry->d_reclen;
        if (Entry->d_name[0] >= '0' && Entry->d_name[0] <= '9')
          AThreads.push_back(std::atoi(Entry->d_name));
      }
    const bool Found = Count == 0 && !AThreads.empty();
    if (Handle != AFiles.Tasks) {
      if (Found && MayHold()) {
        AFiles.Tasks = Handle;
      } else {
        ::close(Handle);
      }
      return Found;
    }
    if (Found)
      return true;
    Release(AFiles.Tasks);
  }
  return false;
}

void TProcessTreeTimes::SampleProcess(int APid, unsigned ADepth, size_t &AProcesses, bool APeaks) {
  if (++AProcesses > MaxProcesses)
    return;
  if (APeaks) {
    char Status[4096];
    const std::string StatusPath = "/proc/" + std::to_string(APid) + "/status";
    if (const std::optional<uint64_t> Peak =
            ParsePeakResident(ReadProcFile(AT_FDCWD, StatusPath.c_str(), Status, sizeof(Status))))
      FPeaks[APid] = std::max(FPeaks[APid], *Peak);
  }
  TProcessFiles &Files = FFiles[APid];
  Files.Seen = true;
  std::vector<int> Threads;
  // A process that has gone lists no threads, and gives their files back.
  if (!ListThreads(Files, APid, Threads))
    Threads.clear();
  // The thread files are found relative to the task folder, by name when
  // it is not held.
  const std::string TaskPath = "/proc/" + std::to_string(APid) + "/task/";
  const bool Relative = Files.Tasks >= 0;
  std::string Children;
  char Buffer[4096];
  for (const int Tid : Threads) {
    TThreadFiles &Thread = Files.Threads[Tid];
    Thread.Seen = true;
    const std::string Own = (Relative ? std::string() : TaskPath) + std::to_string(Tid);
    const int Dir = Relative ? Files.Tasks : AT_FDCWD;
    bool Gone = false;
    std::optional<TSchedulerTimes> Times = ParseSchedStat(
        ReadHeld(Dir, (Own + "/schedstat").c_str(), Thread.Times, Buffer, sizeof(Buffer), Gone));
    // The state tells a wait under way, for the engine's steps; without
    // schedstat, the running time comes out of the same text.
    char State = 0;
    if (FStepping || !Times) {
      const std::string_view Stat =
          ReadHeld(Dir, (Own + "/stat").c_str(), Thread.State, Buffer, sizeof(Buffer), Gone);
      State = ParseStatState(Stat);
      if (!Times)
        Times = ParseStatTimes(Stat, ::sysconf(_SC_CLK_TCK));
    }
    // The held thread is gone: its list of children is as well, whoever
    // has its number now.
    if (Gone || !Times) {
      Release(Thread.Children);
      Release(Thread.State);
    }
    if (Times)
      Add(Tid, *Times, State == 'R');
    if (ADepth < MaxDepth) {
      Children +=
          ReadHeld(Dir, (Own + "/children").c_str(), Thread.Children, Buffer, sizeof(Buffer), Gone);
      Children += ' ';
    }
  }
  // Threads that have ended give their files back.
  for (auto Thread = Files.Threads.begin(); Thread != Files.Threads.end();) {
    if (Thread->second.Seen) {
      Thread->second.Seen = false;
      ++Thread;
    } else {
      ReleaseThread(Thread->first, Thread->second);
      Thread = Files.Threads.erase(Thread);
    }
  }
  std::string_view Rest = Children;
  for (uint64_t Child = 0; ReadProcNumber(Rest, Child);)
    SampleProcess(int(Child), ADepth + 1, AProcesses, APeaks);
}

bool TProcessTreeTimes::Sample(bool AWithPeaks, bool AStep) {
  if (FPid <= 0)
    return false;
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Now = std::chrono::steady_clock::now();
  const bool Peaks = AWithPeaks || Now - FPeaksReadAt >= PeakInterval;
  if (Peaks)
    FPeaksReadAt = Now;
  FStepping = AStep;
  if (AStep) {
    // The first step finds what the threads did since they began: nothing
    // to spread it over, so it counts only in the sums.
    FStepWall =
        FSampledAt == std::chrono::steady_clock::time_point{}
            ? 0
            : double(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(Now - FSampledAt).count());
    FSampledAt = Now;
    FNoneRan = 1;
    FNoneActive = 1;
  }
  // The first process's stat is opened once and held: read again after the
  // process has gone, it fails instead of finding another by its number.
  if (!FStatTried) {
    FStatTried = true;
    const std::string Stat = "/proc/" + std::to_string(FPid) + "/stat";
    // Held whatever the allowance: it is what tells the process has gone.
    FStat = ::open(Stat.c_str(), O_RDONLY | O_CLOEXEC);
    if (FStat >= 0) {
      ++FHeld;
      ++HeldByAll;
    }
  }
  size_t Processes = 0;
  SampleProcess(FPid, 0, Processes, Peaks);
  // Processes that have ended give their files back.
  for (auto Process = FFiles.begin(); Process != FFiles.end();) {
    if (Process->second.Seen) {
      Process->second.Seen = false;
      ++Process;
    } else {
      for (auto &[Tid, Thread] : Process->second.Threads)
        ReleaseThread(Tid, Thread);
      Release(Process->second.Tasks);
      Process = FFiles.erase(Process);
    }
  }
  if (AStep && FStepWall > 0) {
    const double Ran = FStepWall * (1 - FNoneRan);
    const double Active = std::max(Ran, FStepWall * (1 - FNoneActive));
    FEngine.Running += uint64_t(Ran);
    FEngine.Waiting += uint64_t(Active - Ran);
  }
  // A zombie keeps its task folder until it is reaped: gone all the same.
  if (FStat < 0)
    return false;
  char Buffer[512];
  const ssize_t Count = ::pread(FStat, Buffer, sizeof(Buffer), 0);
  const char State = ParseStatState(std::string_view(Buffer, Count > 0 ? size_t(Count) : 0));
  return State != 0 && State != 'Z' && State != 'X';
}

std::optional<uint64_t> ResidentMemory(int APid) {
  if (APid <= 0)
    return std::nullopt;
  char Buffer[256];
  const std::string Path = "/proc/" + std::to_string(APid) + "/statm";
  std::string_view Text = ReadProcFile(AT_FDCWD, Path.c_str(), Buffer, sizeof(Buffer));
  uint64_t Size = 0;
  uint64_t Resident = 0;
  if (!ReadProcNumber(Text, Size) || !ReadProcNumber(Text, Resident))
    return std::nullopt;
  return Resident * uint64_t(::sysconf(_SC_PAGESIZE));
}

std::optional<uint64_t> ParseAvailableMemory(std::string_view AText) {
  return KilobyteField(AText, "MemAvailable:");
}

std::optional<uint64_t> AvailableMemory() {
  char Buffer[4096];
  return ParseAvailableMemory(ReadProcFile(AT_FDCWD, "/proc/meminfo", Buffer, sizeof(Buffer)));
}

} // namespace rw
