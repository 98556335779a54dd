// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uCpuLoad.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

void TProcessTreeTimes::Add(int ATid, const TSchedulerTimes &ANow) {
  auto [Entry, New] = FLast.try_emplace(ATid, TSchedulerTimes{});
  TSchedulerTimes &Last = Entry->second;
  // A smaller count is a new thread that reuses the number.
  const uint64_t Ran = ANow.Running >= Last.Running ? ANow.Running - Last.Running : ANow.Running;
  const uint64_t Waited = ANow.Waiting >= Last.Waiting ? ANow.Waiting - Last.Waiting : ANow.Waiting;
  FTotal.Running += Ran;
  FTotal.Waiting += Waited;
  Last = ANow;
  if (FStepWall > 0) {
    FNoneRan *= 1 - std::min(1.0, double(Ran) / FStepWall);
    FNoneActive *= 1 - std::min(1.0, double(Ran + Waited) / FStepWall);
  }
}

std::optional<uint64_t> ParsePeakResident(std::string_view AText) {
  return KilobyteField(AText, "VmHWM:");
}

uint64_t TProcessTreeTimes::PeakMemory() const {
  uint64_t Result = 0;
  for (const auto &[Pid, Peak] : FPeaks)
    Result += Peak;
  return Result;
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
  const std::string TaskPath = "/proc/" + std::to_string(APid) + "/task";
  DIR *Tasks = ::opendir(TaskPath.c_str());
  if (Tasks == nullptr)
    return;
  const int TasksFd = ::dirfd(Tasks);
  std::string Children;
  char Buffer[4096];
  while (const dirent *Entry = ::readdir(Tasks)) {
    if (Entry->d_name[0] < '0' || Entry->d_name[0] > '9')
      continue;
    const int Tid = std::atoi(Entry->d_name);
    const std::string Own = std::string(Entry->d_name) + "/schedstat";
    std::optional<TSchedulerTimes> Times =
        ParseSchedStat(ReadProcFile(TasksFd, Own.c_str(), Buffer, sizeof(Buffer)));
    if (!Times) {
      const std::string Stat = std::string(Entry->d_name) + "/stat";
      Times = ParseStatTimes(ReadProcFile(TasksFd, Stat.c_str(), Buffer, sizeof(Buffer)),
                             ::sysconf(_SC_CLK_TCK));
    }
    if (Times)
      Add(Tid, *Times);
    if (ADepth < MaxDepth) {
      const std::string ChildrenPath = std::string(Entry->d_name) + "/children";
      Children += ReadProcFile(TasksFd, ChildrenPath.c_str(), Buffer, sizeof(Buffer));
      Children += ' ';
    }
  }
  ::closedir(Tasks);
  std::string_view Rest = Children;
  for (uint64_t Child = 0; ReadProcNumber(Rest, Child);)
    SampleProcess(int(Child), ADepth + 1, AProcesses, APeaks);
}

bool TProcessTreeTimes::Sample(bool AWithPeaks) {
  if (FPid <= 0)
    return false;
  const auto Now = std::chrono::steady_clock::now();
  const bool Peaks = AWithPeaks || Now - FPeaksReadAt >= PeakInterval;
  if (Peaks)
    FPeaksReadAt = Now;
  // The first sample finds what the threads did since they began: no
  // step to spread it over, so it counts only in the sums.
  FStepWall =
      FSampledAt == std::chrono::steady_clock::time_point{}
          ? 0
          : double(std::chrono::duration_cast<std::chrono::nanoseconds>(Now - FSampledAt).count());
  FSampledAt = Now;
  FNoneRan = 1;
  FNoneActive = 1;
  size_t Processes = 0;
  SampleProcess(FPid, 0, Processes, Peaks);
  if (FStepWall > 0) {
    const double Ran = FStepWall * (1 - FNoneRan);
    const double Active = std::max(Ran, FStepWall * (1 - FNoneActive));
    FEngine.Running += uint64_t(Ran);
    FEngine.Waiting += uint64_t(Active - Ran);
  }
  // A zombie keeps its task folder until it is reaped: gone all the same.
  char Buffer[512];
  const std::string Stat = "/proc/" + std::to_string(FPid) + "/stat";
  const std::string_view Text = ReadProcFile(AT_FDCWD, Stat.c_str(), Buffer, sizeof(Buffer));
  const size_t Close = Text.rfind(')');
  return Close != std::string_view::npos && Close + 2 < Text.size() && Text[Close + 2] != 'Z' &&
         Text[Close + 2] != 'X';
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
