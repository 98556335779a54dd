// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes: started in a process group of their own with their
// standard streams on pipes, then polled, signalled, killed and reaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace rw {

// An owned file descriptor, closed when it goes; -1 for none.
class TDescriptor {
public:
  TDescriptor() = default;
  explicit TDescriptor(int AHandle) : FHandle(AHandle) {}
  ~TDescriptor() { Close(); }
  TDescriptor(TDescriptor &&AOther) noexcept : FHandle(AOther.Release()) {}
  TDescriptor &operator=(TDescriptor &&AOther) noexcept;
  TDescriptor(const TDescriptor &) = delete;
  TDescriptor &operator=(const TDescriptor &) = delete;

  int Handle() const { return FHandle; }
  bool Valid() const { return FHandle >= 0; }
  int Release() { return std::exchange(FHandle, -1); }
  void Close();

private:
  int FHandle = -1;
};

// A pipe, both ends close-on-exec and above the standard streams.
// std::system_error when it cannot be made.
void MakePipe(TDescriptor &ARead, TDescriptor &AWrite);

// A started child and our ends of its standard streams; or, when its program
// could not start, the reason.
struct TSpawnedChild {
  // 0 when the program did not start.
  pid_t Pid = 0;
  // The error number that kept the program from starting (the child that
  // tried is reaped already); 0 after a start.
  int StartError = 0;
  TDescriptor Input;
  // Output and Error do not block.
  TDescriptor Output;
  TDescriptor Error;
};

// Starts the program APath with AArguments (the first one is the program's
// own name) in the folder AFolder, as the leader of a new process group,
// with every signal disposition at its default and no descriptor of ours but
// the three pipes and, when AExtra is one, AExtra as its descriptor 3. A
// relative APath counts from our folder. std::system_error when the pipes or
// the fork cannot be made.
TSpawnedChild SpawnChild(const std::string &APath, const std::vector<std::string> &AArguments,
                         const std::string &AFolder, int AExtra = -1);

// What else a start may ask for.
struct TSpawnOptions {
  // Given to the child as its descriptor 3; -1 for none.
  int Extra = -1;
  // Changes to our environment for the child: "NAME=VALUE" sets, "NAME"
  // alone removes.
  std::vector<std::string> Environment;
  // The child gets SIGKILL when the thread that started it ends (and so
  // when this program ends in any way): for helpers that must never outlive
  // us. That thread has to live as long as the child is wanted.
  bool DieWithParent = false;
  // When not -1: the child's standard output and error, with /dev/null as
  // its input, instead of pipes (the result's streams stay invalid).
  int Streams = -1;
  // When not -1: the only processor the child and everything it starts may
  // run on.
  int Processor = -1;
};
TSpawnedChild SpawnChild(const std::string &APath, const std::vector<std::string> &AArguments,
                         const std::string &AFolder, const TSpawnOptions &AOptions);

// Our environment with AChanges made ("NAME=VALUE" sets, "NAME" removes).
std::vector<std::string> ChangedEnvironment(const std::vector<std::string> &AChanges);

// A started child as its parent sees it. Not thread-safe: its owner guards it.
class TChildProcess {
public:
  TChildProcess() = default;
  // Hands a running child over to ReapLeftChildren.
  ~TChildProcess() { Detach(); }
  TChildProcess(const TChildProcess &) = delete;
  TChildProcess &operator=(const TChildProcess &) = delete;

  pid_t Pid() const { return FPid; }
  // Takes over a newly started child; forgets what an earlier one left.
  void Attach(pid_t APid);
  // Forgets the child: a running one is reaped later, by ReapLeftChildren.
  void Detach();

  // True once the child has ended, or when there is none; reaps it.
  bool Ended();
  // After the end: the exit status, or 128 + the signal that ended it.
  uint32_t ExitStatus() const;
  bool EndedBySignal(int ASignal) const;
  // After the end: the signal that ended it, or 0 when it exited.
  int EndSignal() const;

  // Signals the child's process group; a child that has left its group gets
  // the signal alone.
  void SignalGroup(int ASignal) const;
  // SIGKILL to the group, then a short wait so that the end can be reported
  // at once; a child stuck in the kernel is left to a later look.
  void KillGroup();
  // Nice value of the child; a refused raise is no error.
  void SetNiceValue(int AValue) const;
  // The peak resident memory in bytes: of the running child, or of the ended
  // child and its waited-for descendants; 0 when nothing is known.
  uint64_t PeakMemory();

private:
  pid_t FPid = 0;
  bool FReaped = false;
  int FStatus = 0;
  rusage FUsage{};
};

// Kills the process group of every child started here that has not been
// reaped yet: the last resort of a program that must end at once and leave
// nothing running.
void KillAllChildren();

// Raises our soft limit of open descriptors to the hard one, so that many
// engines can be probed at once; children get the limit we had before.
void RaiseDescriptorLimit();

// Reaps the children that were detached while they still ran, so that none
// stays behind as a zombie; called whenever another child starts or ends.
void ReapLeftChildren();

// A write to a pipe whose reader has gone fails with EPIPE instead of ending
// the program. Only when nobody has installed a handler of their own.
void IgnoreBrokenPipeSignal();

// Bytes written to a pipe that its reader has not read yet.
size_t UnreadPipeBytes(const TDescriptor &APipe);

} // namespace rw
