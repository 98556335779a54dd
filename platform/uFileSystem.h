// SPDX-License-Identifier: GPL-3.0-or-later
// File facts the catalogue needs from Linux: which files are engine
// executables, and the attribute bits the folder listing reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <vector>

namespace rw {

// Attribute bits as the folder listing reports them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;

// Attribute bits of a directory entry: directory, hidden (a leading dot),
// system (neither a regular file nor a directory), read-only (no owner write
// permission) and archive (a regular file).
int FileAttributes(std::string_view AName, const struct stat &AStat);

// A file time as nanoseconds since 1970.
inline int64_t NanosecondsOf(const timespec &ATime) {
  return int64_t(ATime.tv_sec) * 1000000000 + ATime.tv_nsec;
}

// True when the name ends with ".exe" in any letter case.
bool HasExeExtension(std::string_view AName);

// An engine executable is a regular file that has the extension exe, or that
// has an execute permission bit and begins with the ELF magic, with "#!" or
// with the headers of a Windows console or window program.
// ADirFd is the folder that holds AName (AT_FDCWD for a path).
// AWindowsWithoutExtension, when given, is set for a Windows program
// without the extension (the others need no look at their headers).
// AContent, when given, receives the whole content of an engine of at most
// SmallEngine bytes that the test reads for its start anyway (a script, a
// small program), so that nothing needs to open it again for what it holds.
constexpr size_t SmallEngine = 4096;
bool IsEngineExecutable(int ADirFd, const char *AName, const struct stat &AStat,
                        bool *AWindowsWithoutExtension = nullptr, std::string *AContent = nullptr);
bool IsEngineExecutable(const std::string &APath);

// A regular file we may run.
bool IsExecutableFile(const std::string &APath);
// The folders of a search list as PATH writes them ("a:b:c"), empty ones
// left out.
std::vector<std::string> SearchFolders(const std::string &AList);
// The folders of $PATH (or /usr/bin:/bin without it).
std::vector<std::string> PathFolders();

// The machine an ELF file was built for (3: x86, 62: x86-64, ...); 0 when
// APath is no ELF file.
inline constexpr unsigned ElfMachineX86 = 3;
inline constexpr unsigned ElfMachineX8664 = 62;
unsigned ElfMachineOf(const std::string &APath);

// What the kernel would refuse when asked to start APath, as far as its
// first bytes tell: the error number of a file that is not executable,
// ENOEXEC for one that is neither "#!" nor an ELF this processor runs
// (the 32-bit kind of a 64-bit processor runs), else 0.
int StartRefusal(const std::string &APath);
// APath with every link, "." and ".." resolved; "" when it cannot be
// (a part is missing or cannot be read).
std::string ResolvedPath(const std::string &APath);

// Moves the folder AFrom to ATo, which must not exist yet: a rename, or
// across file systems a copy (symbolic links kept as links, modes kept) to
// a temporary name beside ATo, renamed into place once whole, and then
// AFrom removed. Returns 0, or the error number of what failed (AFrom is
// then left as it was).
int MoveFolder(const std::string &AFrom, const std::string &ATo);
// The space the files below AFolder take on disk, in bytes; symbolic links
// are not followed.
uint64_t DiskUsage(const std::string &AFolder);

// Reads folders' entries straight from the kernel: opening a folder costs
// no status call, and one buffer serves every folder a listing reads.
class TDirectoryReader {
public:
  using TOnNames = std::function<void(int ADirFd, const std::vector<std::string> &ANames)>;
  // Calls AOnNames with the names of every entry of the folder APath but "."
  // and "..", while the folder is open, with its descriptor; not for an
  // empty folder. False when APath cannot be opened as a folder.
  bool ReadNames(const std::string &APath, const TOnNames &AOnNames);

private:
  std::vector<char> FBuffer;
};

} // namespace rw
