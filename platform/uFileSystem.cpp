// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uFileSystem.h"

#include <cerrno>

#include "platform/uAscii.h"
#include "platform/uPeImage.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace rw {

int FileAttributes(std::string_view AName, const struct stat &AStat) {
  int Result = 0;
  if (S_ISDIR(AStat.st_mode))
    Result |= faDirectory;
  else if (S_ISREG(AStat.st_mode))
    Result |= faArchive;
  else
    Result |= faSysFile;
  if (!AName.empty() && AName[0] == '.' && AName != "." && AName != "..")
    Result |= faHidden;
  if ((AStat.st_mode & S_IWUSR) == 0)
    Result |= faReadOnly;
  return Result;
}

bool HasExeExtension(std::string_view AName) {
  return EndsWithTextAscii(AName, ".exe");
}

namespace {

// Up to ASize first bytes of the file; how many were read, or -1.
ssize_t ReadHead(int ADirFd, const char *AName, unsigned char *AHead, size_t ASize) {
  const int Fd = openat(ADirFd, AName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0)
    return -1;
  const ssize_t Count = pread(Fd, AHead, ASize, 0);
  close(Fd);
  return Count;
}

bool IsScript(const unsigned char *AHead, ssize_t ACount) {
  return ACount >= 2 && AHead[0] == '#' && AHead[1] == '!';
}

bool IsElf(const unsigned char *AHead, ssize_t ACount) {
  return ACount >= 4 && AHead[0] == 0x7F && AHead[1] == 'E' && AHead[2] == 'L' && AHead[3] == 'F';
}

// The machine of an ELF header, in the byte order it declares; 0 for none.
unsigned ElfMachine(const unsigned char *AHead, ssize_t ACount) {
  if (ACount < 20 || !IsElf(AHead, ACount))
    return 0;
  return AHead[5] == 2 ? (unsigned(AHead[18]) << 8) | AHead[19]
                       : (unsigned(AHead[19]) << 8) | AHead[18];
}

// Whether this processor runs programs built for AMachine: its own kind,
// and the 32-bit kind of a 64-bit one.
bool RunsMachine(unsigned AMachine) {
  static const unsigned Own = [] {
    unsigned char Head[20] = {};
    return ElfMachine(Head, ReadHead(AT_FDCWD, "/proc/self/exe", Head, sizeof(Head)));
  }();
  constexpr unsigned X86 = 3, X8664 = 62, Arm = 40, AArch64 = 183;
  return Own == 0 || AMachine == Own || (Own == X8664 && AMachine == X86) ||
         (Own == AArch64 && AMachine == Arm);
}

bool StartsWithExecutableMagic(int ADirFd, const char *AName, const struct stat &AStat,
                               bool *AWindows, std::string *AContent) {
  // A small file is read whole at once: one read, whatever comes next.
  // Only the bytes read are looked at.
  unsigned char Head[SmallEngine + 1];
  const bool Whole = AContent != nullptr && AStat.st_size <= off_t(SmallEngine);
  const ssize_t Count = ReadHead(ADirFd, AName, Head, Whole ? size_t(AStat.st_size) + 1 : 4);
  if (IsScript(Head, Count) || IsElf(Head, Count)) {
    // One that grew since its status was taken is not whole.
    if (Whole && Count == AStat.st_size)
      AContent->assign(reinterpret_cast<const char *>(Head), size_t(Count));
    return true;
  }
  // A Windows program that lost its extension on the way.
  if (Count < 2 || Head[0] != 'M' || Head[1] != 'Z')
    return false;
  const std::optional<TPeImage> Image = ReadPeImage(ADirFd, AName);
  if (AWindows != nullptr)
    *AWindows = Image && Image->IsProgram();
  return Image && Image->IsProgram();
}

} // namespace

bool IsExecutableFile(const std::string &APath) {
  struct stat Stat;
  return stat(APath.c_str(), &Stat) == 0 && S_ISREG(Stat.st_mode) &&
         access(APath.c_str(), X_OK) == 0;
}

std::vector<std::string> SearchFolders(const std::string &AList) {
  std::vector<std::string> Result;
  size_t Start = 0;
  while (Start <= AList.size()) {
    size_t End = AList.find(':', Start);
    if (End == std::string::npos)
      End = AList.size();
    if (End > Start)
      Result.push_back(AList.substr(Start, End - Start));
    Start = End + 1;
  }
  return Result;
}

std::vector<std::string> PathFolders() {
  const char *Path = std::getenv("PATH");
  return SearchFolders(Path != nullptr ? Path : "/usr/bin:/bin");
}

unsigned ElfMachineOf(const std::string &APath) {
  unsigned char Head[20] = {};
  return ElfMachine(Head, ReadHead(AT_FDCWD, APath.c_str(), Head, sizeof(Head)));
}

std::string ResolvedPath(const std::string &APath) {
  char Buffer[PATH_MAX];
  return realpath(APath.c_str(), Buffer) != nullptr ? std::string(Buffer) : std::string();
}

int StartRefusal(const std::string &APath) {
  if (access(APath.c_str(), X_OK) != 0)
    return errno;
  unsigned char Head[20] = {};
  const ssize_t Count = ReadHead(AT_FDCWD, APath.c_str(), Head, sizeof(Head));
  if (Count < 0)
    return errno;
  if (IsScript(Head, Count))
    return 0;
  const unsigned Machine = ElfMachine(Head, Count);
  return Machine != 0 && RunsMachine(Machine) ? 0 : ENOEXEC;
}

bool IsEngineExecutable(int ADirFd, const char *AName, const struct stat &AStat,
                        bool *AWindowsWithoutExtension, std::string *AContent) {
  if (!S_ISREG(AStat.st_mode))
    return false;
  if (HasExeExtension(AName))
    return true;
  if ((AStat.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
    return false;
  return StartsWithExecutableMagic(ADirFd, AName, AStat, AWindowsWithoutExtension, AContent);
}

bool IsEngineExecutable(const std::string &APath) {
  struct stat St;
  if (stat(APath.c_str(), &St) != 0)
    return false;
  return IsEngineExecutable(AT_FDCWD, APath.c_str(), St);
}

namespace {

// Closes the folder on every path out of Read, a throwing callback's too.
struct TOpenFolder {
  const int Fd;
  ~TOpenFolder() {
    if (Fd >= 0)
      close(Fd);
  }
};

bool IsDotOrDotDot(const char *AName) {
  return AName[0] == '.' && (AName[1] == 0 || (AName[1] == '.' && AName[2] == 0));
}

} // namespace

bool TDirectoryReader::ReadNames(const std::string &APath, const TOnNames &AOnNames) {
  const TOpenFolder Folder{open(APath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)};
  if (Folder.Fd < 0)
    return false;
  FBuffer.resize(64 * 1024);
  std::vector<std::string> Names;
  for (;;) {
    const ssize_t Count = getdents64(Folder.Fd, FBuffer.data(), FBuffer.size());
    if (Count <= 0)
      break; // the end, or a folder removed meanwhile: what was read stands
    for (ssize_t Pos = 0; Pos < Count;) {
      const auto *Entry = reinterpret_cast<const struct dirent64 *>(FBuffer.data() + Pos);
      Pos += Entry->d_reclen;
      if (!IsDotOrDotDot(Entry->d_name))
        Names.emplace_back(Entry->d_name);
    }
  }
  if (!Names.empty())
    AOnNames(Folder.Fd, Names);
  return true;
}

int MoveFolder(const std::string &AFrom, const std::string &ATo) {
  namespace fs = std::filesystem;
  struct stat Target;
  if (lstat(ATo.c_str(), &Target) == 0)
    return EEXIST; // rename would replace an empty folder
  if (rename(AFrom.c_str(), ATo.c_str()) == 0)
    return 0;
  if (errno != EXDEV)
    return errno;
  // Another file system: a copy that is whole before it takes the name, so
  // that a crash leaves at most a stray temporary folder, never half a
  // folder under the real name.
  const std::string Temp = ATo + ".moving-" + std::to_string(getpid());
  std::error_code Error;
  fs::remove_all(Temp, Error);
  fs::copy(AFrom, Temp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, Error);
  if (!Error && rename(Temp.c_str(), ATo.c_str()) != 0)
    Error.assign(errno, std::generic_category());
  if (Error) {
    std::error_code Ignored;
    fs::remove_all(Temp, Ignored);
    return Error.value();
  }
  fs::remove_all(AFrom, Error);
  return 0;
}

uint64_t DiskUsage(const std::string &AFolder) {
  namespace fs = std::filesystem;
  uint64_t Result = 0;
  std::error_code Error;
  for (fs::recursive_directory_iterator It(AFolder, Error), End; !Error && It != End;
       It.increment(Error)) {
    struct stat St;
    if (lstat(It->path().c_str(), &St) == 0)
      Result += uint64_t(St.st_blocks) * 512;
  }
  return Result;
}

} // namespace rw
