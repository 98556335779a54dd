// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uEngineBounds.h"

#include "platform/uCpuLoad.h"
#include "platform/uTreeUse.h"

#include <algorithm>
#include <csignal>
#include <numeric>
#include <unistd.h>

namespace rw {

namespace {

constexpr uint64_t MB = uint64_t(1) << 20;
constexpr uint64_t GB = uint64_t(1) << 30;

} // namespace

uint64_t DefaultMaxMemory() {
  const long Pages = ::sysconf(_SC_PHYS_PAGES);
  const long PageSize = ::sysconf(_SC_PAGESIZE);
  if (Pages <= 0 || PageSize <= 0)
    return 4 * GB;
  const uint64_t Quarter = std::min(uint64_t(Pages) * uint64_t(PageSize) / 4, 8 * GB);
  return Quarter >= 2 * GB ? Quarter / GB * GB : Quarter / MB * MB;
}

std::string SizeText(uint64_t ABytes) {
  if (ABytes >= GB && ABytes % GB == 0)
    return std::to_string(ABytes / GB) + " GB";
  return std::to_string(ABytes / MB) + " MB";
}

TBoundsWatcher::TBoundsWatcher(int AEnginePid, const TEngineBounds &ABounds,
                               std::shared_ptr<TProcessTreeTimes> ATree)
    : FBounds(ABounds), FEnginePid(AEnginePid), FRoot(AEnginePid), FTree(std::move(ATree)) {
  // Up from the engine to our own child: in a sandbox those between are
  // bubblewrap's, and the child's process group holds them all.
  const int Own = int(::getpid());
  for (int Pid = AEnginePid, Step = 0; Pid > 0 && Step < 4; ++Step) {
    const std::optional<int> Parent = ParentPid(Pid);
    if (!Parent || *Parent <= 1)
      break;
    if (*Parent == Own) {
      FRoot = Pid;
      break;
    }
    FSandbox.push_back(*Parent);
    Pid = *Parent;
  }
  if (FRoot == AEnginePid)
    FSandbox.clear();
  else
    FSandboxProgram = ProgramOf(FRoot);
  if (AEnginePid > 0 && Look())
    FThread = std::thread([this] { Watch(); });
}

TBoundsWatcher::~TBoundsWatcher() {
  {
    std::lock_guard Guard(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  if (FThread.joinable())
    FThread.join();
}

void TBoundsWatcher::Finish() {
  {
    std::lock_guard Guard(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  if (FThread.joinable())
    FThread.join();
  bool Done;
  {
    std::lock_guard Guard(FLock);
    Done = FDone;
  }
  if (!Done)
    Look();
}

std::string TBoundsWatcher::Stopped() const {
  std::lock_guard Guard(FLock);
  return FStopped;
}

std::string TBoundsWatcher::Detail() const {
  std::lock_guard Guard(FLock);
  return FDetail;
}

uint64_t TBoundsWatcher::PeakMemory() const {
  std::lock_guard Guard(FLock);
  return FPeakMemory;
}

void TBoundsWatcher::Watch() {
  std::unique_lock Guard(FLock);
  while (!FQuit && !FDone) {
    FWake.wait_for(Guard, Interval, [this] { return FQuit; });
    if (FQuit)
      return;
    Guard.unlock();
    Look();
    Guard.lock();
  }
}

bool TBoundsWatcher::Look() {
  std::lock_guard LookGuard(FLookLock);
  // Memory, processes and written files grow only while some process of
  // the tree runs: an engine that waits for its input costs one look at
  // its processors' accounts.
  if (FTree) {
    const bool Alive = FTree->Sample(false, false);
    const uint64_t Ran = FTree->Total().Running;
    if (Alive && FRanBefore == Ran)
      return true;
    FRanBefore = Ran;
  }
  const TTreeUse Use = MeasureTree(FRoot, FSandbox, FBounds.MaxProcesses);
  if (Use.Pids.empty()) {
    std::lock_guard Guard(FLock);
    FDone = true;
    return false;
  }
  // The sandbox makes its mounts after it has told us the engine's
  // process, and starts the engine's program when they are all there.
  if (!FMountsKnown && std::any_of(Use.Pids.begin(), Use.Pids.end(), [this](int APid) {
        return ProgramOf(APid) != FSandboxProgram;
      })) {
    FMountsKnown = true;
    FTmpfs = PrivateTmpfsFolders(FEnginePid);
  }
  const std::vector<uint64_t> Tmpfs = TmpfsUse(FEnginePid, FTmpfs);
  const uint64_t Written = std::accumulate(Tmpfs.begin(), Tmpfs.end(), uint64_t(0));
  const uint64_t Fullest = Tmpfs.empty() ? 0 : *std::max_element(Tmpfs.begin(), Tmpfs.end());
  const uint64_t Memory = Use.Proportional + Written;
  std::string Stopped;
  std::string Seen;
  // What it wrote counts as memory too; the folder is the better reason.
  if (FBounds.MaxProcesses != 0 && Use.Tasks > FBounds.MaxProcesses) {
    Stopped = "Stopped: more than " + std::to_string(FBounds.MaxProcesses) + " processes";
    Seen = std::to_string(Use.Tasks) + " processes and threads seen";
  } else if (FBounds.TmpfsSize != 0 && Fullest > FBounds.TmpfsSize) {
    Stopped =
        "Stopped: wrote more than " + SizeText(FBounds.TmpfsSize) + " to its temporary folder";
    Seen = SizeText(Fullest) + " in one of its private folders";
  } else if (FBounds.MaxMemory != 0 && Memory > FBounds.MaxMemory) {
    Stopped = "Stopped: more than " + SizeText(FBounds.MaxMemory) + " of memory";
    Seen = SizeText(Use.Proportional) + " in its processes, " + SizeText(Written) +
           " in its private folders";
  }
  if (!Stopped.empty())
    EndSandbox(Use.Pids);
  std::lock_guard Guard(FLock);
  FPeakMemory = std::max(FPeakMemory, Memory);
  if (!Stopped.empty()) {
    FDone = true;
    FStopped = Stopped;
    FDetail = Stopped + " (" + Seen + "); the engine and all it started were ended.";
  }
  return !FDone;
}

void TBoundsWatcher::EndSandbox(const std::vector<int> &APids) {
  // The engine's session is led by the engine or by the sandbox's first
  // process, and our child leads the sandbox's process group: ending these
  // groups ends everything at once, and the kernel ends the rest of the
  // sandbox's process namespace with its first process. What left the
  // groups was seen just now.
  ::kill(-FEnginePid, SIGKILL);
  if (FRoot != FEnginePid)
    ::kill(-FRoot, SIGKILL);
  for (const int Pid : FSandbox) {
    ::kill(-Pid, SIGKILL);
    ::kill(Pid, SIGKILL);
  }
  for (const int Pid : APids)
    ::kill(Pid, SIGKILL);
}

} // namespace rw
