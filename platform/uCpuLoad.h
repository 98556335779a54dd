// SPDX-License-Identifier: GPL-3.0-or-later
// What a process and everything it started has done with the processors,
// from the scheduler's own accounts, and how much memory the machine has
// left: the facts that pace engine starts and tell a busy engine from a
// silent one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace rw {

// A small /proc file, read at once into ABuffer; empty when it cannot be
// read.
std::string_view ReadProcFile(int ADirFd, const char *APath, char *ABuffer, size_t ASize);
// Skips blanks, then takes a decimal number off the front of AText.
bool ReadProcNumber(std::string_view &AText, uint64_t &AValue);

// Nanoseconds a task spent on a processor and ready to run but waiting for
// one. A task alone on an idle machine waits for nothing, so the waiting is
// what other work costs it.
struct TSchedulerTimes {
  uint64_t Running = 0;
  uint64_t Waiting = 0;
};

// "<running ns> <waiting ns> <time slices>", the text of
// /proc/<pid>/task/<tid>/schedstat.
std::optional<TSchedulerTimes> ParseSchedStat(std::string_view AText);
// Running time (user and system ticks, fields 14 and 15) out of the text of
// /proc/<pid>/stat, for kernels that keep no schedstat; waiting stays 0.
std::optional<TSchedulerTimes> ParseStatTimes(std::string_view AText, long ATicksPerSecond);

// Follows a process and its descendants over time. Each Sample adds what
// every thread of the tree ran and waited since the last sample; a thread or
// process that ends keeps what was last seen of it, so the totals never go
// back. Reads only the tree's own /proc entries, so it stays cheap on a busy
// machine.
class TProcessTreeTimes {
public:
  explicit TProcessTreeTimes(int APid) : FPid(APid) {}

  // False once the process itself has gone; the totals stay. The peaks
  // are high-water marks that only grow, so they are read at most every
  // PeakInterval, or now with AWithPeaks (before PeakMemory is asked).
  bool Sample(bool AWithPeaks = false);
  static constexpr std::chrono::milliseconds PeakInterval{100};
  // Every thread's running and waiting, added up: several threads may run
  // or wait at once, so either sum can grow faster than the wall time.
  const TSchedulerTimes &Total() const { return FTotal; }
  // The tree as one engine: Running is the time in which at least one of
  // its threads ran, Waiting the time in which one waited for a processor
  // while none ran. Neither grows faster than the wall time. Threads are
  // taken to run and wait independently of each other within a sample, so
  // eight threads that keep two processors busy count as running all the
  // time, not as waiting most of it.
  const TSchedulerTimes &Engine() const { return FEngine; }
  // The sum of the peak resident memory of every process of the tree, as
  // far as the samples saw them, in bytes. A process that has ended keeps
  // its last seen peak.
  uint64_t PeakMemory() const;
  int Pid() const { return FPid; }

private:
  void SampleProcess(int APid, unsigned ADepth, size_t &AProcesses, bool APeaks);
  void Add(int ATid, const TSchedulerTimes &ANow);

  int FPid;
  TSchedulerTimes FTotal;
  TSchedulerTimes FEngine;
  // The sample under way: its wall time, and for each of "no thread ran"
  // and "no thread ran or waited" the product of the threads' chances.
  std::chrono::steady_clock::time_point FSampledAt{};
  double FStepWall = 0;
  double FNoneRan = 1;
  double FNoneActive = 1;
  std::unordered_map<int, TSchedulerTimes> FLast; // by thread id
  std::unordered_map<int, uint64_t> FPeaks;       // by process id
  std::chrono::steady_clock::time_point FPeaksReadAt{};
};

// The peak resident memory ("VmHWM") in bytes out of the text of
// /proc/<pid>/status; nullopt when it holds none (a zombie, a kernel thread).
std::optional<uint64_t> ParsePeakResident(std::string_view AText);

// The resident memory of a process in bytes (/proc/<pid>/statm); nullopt
// when it has gone.
std::optional<uint64_t> ResidentMemory(int APid);

// MemAvailable of /proc/meminfo in bytes; nullopt when it cannot be read.
std::optional<uint64_t> AvailableMemory();
// MemAvailable out of the text of /proc/meminfo.
std::optional<uint64_t> ParseAvailableMemory(std::string_view AText);

} // namespace rw
