// SPDX-License-Identifier: GPL-3.0-or-later
// What a process and everything it started has done with the processors,
// from the scheduler's own accounts, and how much memory the machine has
// left: the facts that pace engine starts and tell a busy engine from a
// silent one.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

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
// The state letter (field 3: 'R' running or ready to run, 'S' asleep, 'Z' a
// zombie...) out of the same text; 0 when it holds none.
char ParseStatState(std::string_view AText);

// Follows a process and its descendants over time. Each Sample adds what
// every thread of the tree ran and waited since the last sample; a thread or
// process that ends keeps what was last seen of it, so the totals never go
// back. Reads only the tree's own /proc entries, so it stays cheap on a busy
// machine: the files of the first few threads stay open between samples
// and are read again in place, which costs a fraction of finding them by
// name each time. Safe to share between threads: the engine's waits, the
// pacing of starts and the bounds all read one tree.
class TProcessTreeTimes {
public:
  explicit TProcessTreeTimes(int APid) : FPid(APid) {}
  ~TProcessTreeTimes();
  TProcessTreeTimes(const TProcessTreeTimes &) = delete;
  TProcessTreeTimes &operator=(const TProcessTreeTimes &) = delete;

  // False once the process itself has gone; the totals stay. The peaks
  // are high-water marks that only grow, so they are read at most every
  // PeakInterval, or now with AWithPeaks (before PeakMemory is asked).
  // Engine() moves on only at the samples of AStep: the scheduler brings a
  // thread's figures up to date only now and then (a running thread's at
  // the next tick, a waiting one's once it runs), so the steps of one
  // reader, far enough apart, must not be cut short by another's looks.
  // A wait still under way is in no figure yet: a thread ready to run at
  // both ends of a step, that the figures do not show running or waiting
  // for all of it, is taken to have waited for the rest, and that credit
  // is paid back out of what the scheduler accounts for it later.
  bool Sample(bool AWithPeaks = false, bool AStep = true);
  static constexpr std::chrono::milliseconds PeakInterval{100};
  // At most this many files stay open between samples; the rest are found
  // by name each time. All trees together hold no more than HeldAllowance.
  static constexpr size_t MaxHeld = 16;
  // A quarter of the descriptors the process may open: what the trees'
  // held files may take from the rest of the program at most.
  static size_t HeldAllowance();
  // Every thread's running and waiting, added up: several threads may run
  // or wait at once, so either sum can grow faster than the wall time.
  TSchedulerTimes Total() const;
  // The tree as one engine: Running is the time in which at least one of
  // its threads ran, Waiting the time in which one waited for a processor
  // while none ran. Neither grows faster than the wall time. Threads are
  // taken to run and wait independently of each other within a sample, so
  // eight threads that keep two processors busy count as running all the
  // time, not as waiting most of it.
  TSchedulerTimes Engine() const;
  // The sum of the peak resident memory of every process of the tree, as
  // far as the samples saw them, in bytes. A process that has ended keeps
  // its last seen peak.
  uint64_t PeakMemory() const;
  int Pid() const { return FPid; }
  // Files held open now (for tests).
  size_t Held() const;

private:
  // The open files of one thread and of one process; -1: not held.
  struct TThreadFiles {
    int Times = -1;
    int Children = -1;
    int State = -1;
    bool Seen = false;
  };
  // A thread as the engine's last step saw it.
  struct TThreadStep {
    TSchedulerTimes Times;
    bool Ready = false;  // running or ready to run
    uint64_t Credit = 0; // waiting counted before the scheduler accounted it
  };
  struct TProcessFiles {
    int Tasks = -1;
    std::unordered_map<int, TThreadFiles> Threads; // by thread id
    bool Seen = false;
  };
  void SampleProcess(int APid, unsigned ADepth, size_t &AProcesses, bool APeaks);
  // The numbers of the threads of a process, through its held task folder.
  bool ListThreads(TProcessFiles &AFiles, int APid, std::vector<int> &AThreads);
  // The file APath under ADir, read again through AHandle while it is
  // held, else opened by name (and held while there is room). AGone is set
  // when a held file could no longer be read: its thread has gone.
  std::string_view ReadHeld(int ADir, const char *APath, int &AHandle, char *ABuffer, size_t ASize,
                            bool &AGone);
  void Release(int &AHandle);
  // Takes a place for one more held file, if this tree and all have room.
  bool MayHold();
  void Add(int ATid, const TSchedulerTimes &ANow, bool AReady);
  void ReleaseThread(int ATid, TThreadFiles &AThread);

  int FPid;
  TSchedulerTimes FTotal;
  TSchedulerTimes FEngine;
  // The sample under way: its wall time, and for each of "no thread ran"
  // and "no thread ran or waited" the product of the threads' chances.
  std::chrono::steady_clock::time_point FSampledAt{};
  double FStepWall = 0;
  double FNoneRan = 1;
  double FNoneActive = 1;
  std::unordered_map<int, TSchedulerTimes> FLast;     // by thread id
  std::unordered_map<int, TThreadStep> FStepLast;     // at the last step, by thread id
  bool FStepping = false;                             // the sample under way is a step
  std::unordered_map<int, uint64_t> FPeaks;           // by process id
  std::chrono::steady_clock::time_point FPeaksReadAt{};
  std::unordered_map<int, TProcessFiles> FFiles; // by process id
  int FStat = -1;                                // the first process's stat
  bool FStatTried = false;
  size_t FHeld = 0;
  mutable std::mutex FLock;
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
