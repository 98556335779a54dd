// SPDX-License-Identifier: GPL-3.0-or-later
// What a process tree holds right now: its processes and threads, its
// memory with shared pages counted once, and what it keeps in the private
// tmpfs folders of a sandbox. The facts that keep a greedy engine within
// its bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

struct TTreeUse {
  // Processes and threads: each thread takes a slot of the process table.
  size_t Tasks = 0;
  // The sum of the proportional set sizes (Pss) in bytes: a page shared by
  // n processes counts 1/n in each, so a tree of forks that share their
  // pages counts them once.
  uint64_t Proportional = 0;
  // The processes seen, in the order walked.
  std::vector<int> Pids;
};

// Walks the processes below ARoot (ARoot itself too, unless it is in
// ASkipped), counting tasks and Pss; the processes in ASkipped are walked
// through but not counted (a sandbox's own processes above the engine). The
// walk stops once more than ATaskLimit tasks are counted (0: no limit).
TTreeUse MeasureTree(int ARoot, const std::vector<int> &ASkipped, size_t ATaskLimit);

// "Pss:" of the text of /proc/<pid>/smaps_rollup in bytes.
std::optional<uint64_t> ParseProportionalSet(std::string_view AText);

// The parent's process id out of the text of /proc/<pid>/stat.
std::optional<int> ParseParentPid(std::string_view AText);
// The parent of a running process; nullopt when it has gone.
std::optional<int> ParentPid(int APid);
// The program a process runs, as the kernel names it; "" when it has gone.
std::string ProgramOf(int APid);
// Whether a process of the tree below ARoot runs another program than
// AProgram (a sandbox's, which starts the engine's or becomes it), or the
// root has gone.
bool RunsOtherThan(int ARoot, const std::string &AProgram);

// The mount points of the tmpfs mounts in the text of /proc/<pid>/mountinfo
// that are writable and mounted at their own root: a sandbox's private
// folders, not the read-only view of ours nor a folder bound into it. Each
// mount once.
std::vector<std::string> ParsePrivateTmpfs(std::string_view AMountInfo);
// Those of the process APid when it lives in a mount namespace other than
// ours (a sandbox); empty when it shares our mounts or has gone.
std::vector<std::string> PrivateTmpfsFolders(int APid);
// The bytes used in each of AFolders (from PrivateTmpfsFolders) as APid
// sees them: statfs through /proc/<pid>/root reaches the sandbox's mounts
// from outside. 0 for one that cannot be read.
std::vector<uint64_t> TmpfsUse(int APid, const std::vector<std::string> &AFolders);

} // namespace rw
