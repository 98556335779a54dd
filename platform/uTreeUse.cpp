// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uTreeUse.h"

#include "platform/uCpuLoad.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace rw {

namespace {

// However an engine forks, one look stays cheap: a tree past these is over
// every sensible bound anyway.
constexpr size_t MaxWalked = 4096;

// Counts the tasks of APid and gathers the children of all of them.
size_t ReadTasks(int APid, std::vector<int> &AChildren) {
  // The kernel keeps a separate list of children for each thread, so every entry under task is
  // visited; reading only the main thread's list would miss processes forked by the others.
  const std::string TaskPath = "/proc/" + std::to_string(APid) + "/task";
  DIR *Tasks = ::opendir(TaskPath.c_str());
  if (Tasks == nullptr)
    return 0;
  // This descriptor belongs to Tasks and closedir closes it, so it must not be closed separately.
  const int TasksFd = ::dirfd(Tasks);
  size_t Result = 0;
  char Buffer[4096];
  while (const dirent *Entry = ::readdir(Tasks)) {
    // Thread folders have numeric names; this passes over "." and "..", which would otherwise
    // count as tasks.
    if (Entry->d_name[0] < '0' || Entry->d_name[0] > '9')
      continue;
    ++Result;
    const std::string ChildrenPath = std::string(Entry->d_name) + "/children";
    std::string_view Children = ReadProcFile(TasksFd, ChildrenPath.c_str(), Buffer, sizeof(Buffer));
    // Each successful read takes one number off the front of Children, so "12 34 " queues 12, then
    // 34, and the loop ends when none is left.
    for (uint64_t Child = 0; ReadProcNumber(Children, Child);)
      AChildren.push_back(int(Child));
  }
  ::closedir(Tasks);
  return Result;
}

// Gives the link's text, which is equal for two processes exactly when they share a mount
// namespace, or "" when it cannot be read. readlink writes no terminating zero, hence the string
// built from Count.
std::string MountNamespace(const std::string &AProcFolder) {
  char Buffer[64];
  const ssize_t Count = ::readlink((AProcFolder + "/ns/mnt").c_str(), Buffer, sizeof(Buffer) - 1);
  return Count > 0 ? std::string(Buffer, size_t(Count)) : std::string();
}

} // namespace

std::optional<uint64_t> ParseProportionalSet(std::string_view AText) {
  // The leading line break and the colon keep "SwapPss:" and "Pss_Dirty:" from matching. From
  // "\nPss:  12 kB" the result is 12 * 1024 = 12288.
  const size_t At = AText.find("\nPss:");
  if (At == std::string_view::npos)
    return std::nullopt;
  AText.remove_prefix(At + 5);
  uint64_t Kilobytes = 0;
  if (!ReadProcNumber(AText, Kilobytes))
    return std::nullopt;
  return Kilobytes * 1024;
}

std::optional<int> ParseParentPid(std::string_view AText) {
  // After the command name's last ")": the state, then the parent.
  const size_t Close = AText.rfind(')');
  // Three characters are dropped: the bracket, the blank and the state letter. "42 (a) b) S 7 42"
  // leaves " 7 42", hence parent 7. The size check keeps remove_prefix within the text.
  if (Close == std::string_view::npos || Close + 3 >= AText.size())
    return std::nullopt;
  AText.remove_prefix(Close + 3);
  uint64_t Parent = 0;
  if (!ReadProcNumber(AText, Parent))
    return std::nullopt;
  return int(Parent);
}

std::optional<int> ParentPid(int APid) {
  char Buffer[1024];
  const std::string Path = "/proc/" + std::to_string(APid) + "/stat";
  return ParseParentPid(ReadProcFile(AT_FDCWD, Path.c_str(), Buffer, sizeof(Buffer)));
}

std::string ProgramOf(int APid) {
  char Buffer[4096];
  const ssize_t Count =
      ::readlink(("/proc/" + std::to_string(APid) + "/exe").c_str(), Buffer, sizeof(Buffer));
  return Count > 0 ? std::string(Buffer, size_t(Count)) : std::string();
}

bool RunsOtherThan(int ARoot, const std::string &AProgram) {
  std::vector<int> Pending{ARoot};
  for (size_t Looked = 0; !Pending.empty() && Looked < MaxWalked; ++Looked) {
    const int Pid = Pending.back();
    Pending.pop_back();
    // A process that has gone yields "" here, which also differs from a non-empty AProgram.
    if (ProgramOf(Pid) != AProgram)
      return true;
    ReadTasks(Pid, Pending);
  }
  return false;
}

TTreeUse MeasureTree(int ARoot, const std::vector<int> &ASkipped, size_t ATaskLimit) {
  TTreeUse Result;
  if (ARoot <= 0)
    return Result;
  std::vector<int> Pending{ARoot};
  char Buffer[4096];
  // The limit is tested before each process, so the total can pass it: with a limit of 10 and 8
  // counted, a process of 5 threads brings it to 13 and ends the walk. A caller can tell a crossed
  // limit by Tasks being greater.
  while (!Pending.empty() && Result.Pids.size() < MaxWalked &&
         (ATaskLimit == 0 || Result.Tasks <= ATaskLimit)) {
    const int Pid = Pending.back();
    Pending.pop_back();
    // This has to come before the skip test, since it queues the children of skipped processes
    // too. A result of 0 means the task folder could not be opened, usually because the process
    // has ended.
    const size_t Tasks = ReadTasks(Pid, Pending);
    if (Tasks == 0 || std::find(ASkipped.begin(), ASkipped.end(), Pid) != ASkipped.end())
      continue;
    Result.Tasks += Tasks;
    Result.Pids.push_back(Pid);
    const std::string Rollup = "/proc/" + std::to_string(Pid) + "/smaps_rollup";
    Result.Proportional +=
        ParseProportionalSet(ReadProcFile(AT_FDCWD, Rollup.c_str(), Buffer, sizeof(Buffer)))
            .value_or(0);
  }
  return Result;
}

std::vector<std::string> ParsePrivateTmpfs(std::string_view AMountInfo) {
  // A later mount at the same place hides the earlier one (bubblewrap's
  // /dev/shm over the one of the read-only view).
  struct TMount {
    std::string Place;
    std::string Device;
    bool Private = false;
  };
  std::vector<TMount> Mounts;
  while (!AMountInfo.empty()) {
    const size_t End = std::min(AMountInfo.find('\n'), AMountInfo.size());
    const std::string_view Line = AMountInfo.substr(0, End);
    AMountInfo.remove_prefix(std::min(End + 1, AMountInfo.size()));
    // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS"
    std::vector<std::string_view> Fields;
    for (size_t At = 0; At < Line.size();) {
      const size_t Blank = std::min(Line.find(' ', At), Line.size());
      Fields.push_back(Line.substr(At, Blank - At));
      At = Blank + 1;
    }
    // The number of optional tags varies, so the file system type is found by the dash before it,
    // not by a fixed index.
    const auto Dash = std::find(Fields.begin(), Fields.end(), "-");
    if (Fields.size() < 6 || Dash == Fields.end() || Dash + 1 == Fields.end())
      continue;
    // "36 25 0:31 / /tmp rw,nosuid - tmpfs tmpfs rw" gives place /tmp, device 0:31 and Private
    // true. A root such as "/sub" marks a bound folder and makes it false.
    TMount Mount{std::string(Fields[4]), std::string(Fields[2]),
                 *(Dash + 1) == "tmpfs" && Fields[3] == "/" &&
                     (Fields[5] == "rw" || Fields[5].starts_with("rw,"))};
    // Mounts that are not private are recorded as well, because they too must displace an earlier
    // private one at their place.
    std::erase_if(Mounts, [&](const TMount &AMount) { return AMount.Place == Mount.Place; });
    Mounts.push_back(std::move(Mount));
  }
  std::vector<std::string> Result;
  std::vector<std::string> Devices;
  // One tmpfs mounted at two places has the same device number in both; only the first place is
  // kept, so its use is not added up twice.
  for (const TMount &Mount : Mounts)
    if (Mount.Private && std::find(Devices.begin(), Devices.end(), Mount.Device) == Devices.end()) {
      Devices.push_back(Mount.Device);
      Result.push_back(Mount.Place);
    }
  return Result;
}

std::vector<std::string> PrivateTmpfsFolders(int APid) {
  if (APid <= 0)
    return {};
  const std::string Folder = "/proc/" + std::to_string(APid);
  const std::string Theirs = MountNamespace(Folder);
  if (Theirs.empty() || Theirs == MountNamespace("/proc/self"))
    return {};
  // Read in pieces: the kernel hands out whole lines per read.
  const int Handle = ::open((Folder + "/mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
  if (Handle < 0)
    return {};
  std::string Text;
  char Buffer[8192];
  // The size is tested before each read, so the text can exceed 1 MiB by less than one buffer. A
  // read error ends the loop like the end of the file, and what was read is still parsed.
  for (ssize_t Count;
       Text.size() < (size_t(1) << 20) && (Count = ::read(Handle, Buffer, sizeof(Buffer))) > 0;)
    Text.append(Buffer, size_t(Count));
  ::close(Handle);
  return ParsePrivateTmpfs(Text);
}

std::vector<uint64_t> TmpfsUse(int APid, const std::vector<std::string> &AFolders) {
  std::vector<uint64_t> Result;
  const std::string Root = "/proc/" + std::to_string(APid) + "/root";
  for (const std::string &Folder : AFolders) {
    struct statfs Facts {};
    // Folder starts with "/", so it joins Root directly. With 100 blocks, 60 free and a block size
    // of 4096, the use is 40 * 4096 = 163840 bytes. A failure adds 0 instead of being left out,
    // which keeps the results in step with AFolders.
    Result.push_back(::statfs((Root + Folder).c_str(), &Facts) == 0
                         ? uint64_t(Facts.f_blocks - Facts.f_bfree) * uint64_t(Facts.f_bsize)
                         : 0);
  }
  return Result;
}

} // namespace rw
