// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds a greedy engine is kept within: processes and threads, memory,
// and what it writes to the sandbox's private tmpfs folders (which live in
// memory). A watcher looks at the engine's process tree a few times a
// second and ends the whole sandbox at once when a bound is passed, so one
// engine cannot take the machine from the user or from the other engines of
// a pass.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rw {

class TProcessTreeTimes;

// A quarter of the machine's memory, at most 8 GB, in whole GB from 2 GB
// up (so that the figure a user reads is a round one).
uint64_t DefaultMaxMemory();

struct TEngineBounds {
  // Processes and threads in the engine's tree; 0: no bound.
  uint32_t MaxProcesses = 256;
  // Bytes of memory: the tree's proportional set size plus what it keeps in
  // its private tmpfs folders; 0: no bound.
  uint64_t MaxMemory = DefaultMaxMemory();
  // Bytes each private tmpfs of the sandbox may hold; 0: bubblewrap's
  // default (half the machine's memory).
  uint64_t TmpfsSize = uint64_t(256) << 20;
};

// "256 MB", "4 GB": whole GB when the figure is one, else MB.
std::string SizeText(uint64_t ABytes);

// Watches one engine from its start until Finish (or its destruction) on a
// thread of its own.
class TBoundsWatcher {
public:
  // AEnginePid: the engine's process (in a sandbox, the engine's own). The
  // sandbox's processes between it and us are ended with it but not
  // counted. ATree, when given, follows AEnginePid's tree: while none of it
  // has run since the last look, nothing can have grown, and the look ends
  // there.
  TBoundsWatcher(int AEnginePid, const TEngineBounds &ABounds,
                 std::shared_ptr<TProcessTreeTimes> ATree = nullptr);
  ~TBoundsWatcher();
  TBoundsWatcher(const TBoundsWatcher &) = delete;
  TBoundsWatcher &operator=(const TBoundsWatcher &) = delete;

  // Stops the watching thread and takes one last look while the engine
  // still runs, so a bound passed just now counts whatever the timing.
  void Finish();
  // "Stopped: more than 256 processes" and the like once the engine was
  // ended for a bound; else empty.
  std::string Stopped() const;
  // The same with what was seen, for the traffic log.
  std::string Detail() const;
  // The largest memory seen (Pss plus private tmpfs), in bytes.
  uint64_t PeakMemory() const;

  static constexpr std::chrono::milliseconds Interval{50};

private:
  void Watch();
  // False once the engine has gone or was ended.
  bool Look();
  void EndSandbox(const std::vector<int> &APids);

  const TEngineBounds FBounds;
  int FEnginePid;
  int FRoot;                   // our child: the sandbox, or the engine itself
  std::vector<int> FSandbox;   // the sandbox's own processes above the engine
  std::string FSandboxProgram; // its program; empty without a sandbox
  bool FMountsKnown = false;
  std::vector<std::string> FTmpfs;
  std::shared_ptr<TProcessTreeTimes> FTree;
  std::optional<uint64_t> FRanBefore; // the tree's running at the last whole look
  mutable std::mutex FLock;           // guards what follows
  std::condition_variable FWake;
  bool FQuit = false;
  bool FDone = false; // the engine has gone or was ended
  std::string FStopped;
  std::string FDetail;
  uint64_t FPeakMemory = 0;
  std::mutex FLookLock; // one look at a time
  std::thread FThread;
};

} // namespace rw
