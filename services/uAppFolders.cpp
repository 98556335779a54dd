// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uAppFolders.h"

#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uVersion.h"
#include "services/uExceptions.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {

namespace {

std::string HomeFolder() {
  const char *Home = std::getenv("HOME");
  if (Home != nullptr && *Home != 0)
    return Home;
  struct passwd *Entry = getpwuid(getuid());
  return Entry != nullptr && Entry->pw_dir != nullptr ? Entry->pw_dir : "/";
}

std::mutex GTempLock;
std::string GTempFolder;

[[noreturn]] void RaiseIO(int AErrorNumber, const std::string &APath) {
  throw EIOException(IOErrorText(AErrorNumber) + ": " + APath);
}

// The per-user folder must be ours alone: another user could otherwise plant
// a link and make us write our logs wherever it points.
void EnsurePrivateFolder(const std::string &APath) {
  if (mkdir(APath.c_str(), 0700) != 0 && errno != EEXIST)
    RaiseIO(errno, APath);
  struct stat St;
  if (lstat(APath.c_str(), &St) != 0)
    RaiseIO(errno, APath);
  if (S_ISLNK(St.st_mode) || !S_ISDIR(St.st_mode))
    throw EIOException("Temporary folder " + APath + " is not a plain folder.");
  if (St.st_uid != geteuid())
    throw EIOException("Temporary folder " + APath + " belongs to another user.");
  if ((St.st_mode & 0077) != 0 && chmod(APath.c_str(), 0700) != 0)
    RaiseIO(errno, APath);
}

// The program's folders hold settings, logs and engine traffic that are the
// user's own business, so what is created here is private to the user, as
// the XDG base directory rules ask; a folder that exists keeps its mode.
void MakeFolder(const std::filesystem::path &AFolder) {
  if (mkdir(AFolder.c_str(), 0700) == 0)
    return;
  const int Error = errno;
  struct stat St;
  if (stat(AFolder.c_str(), &St) == 0 && S_ISDIR(St.st_mode))
    return;
  RaiseIO(Error == EEXIST ? ENOTDIR : Error, AFolder.string());
}

} // namespace

std::string XdgFolder(const char *AVariable, const char *AFallback) {
  const char *Value = std::getenv(AVariable);
  if (Value != nullptr && Value[0] == '/')
    return WithTrailingSeparator(Value);
  return WithTrailingSeparator(HomeFolder()) + AFallback;
}

std::string RoamingFolder() {
  return XdgFolder("XDG_CONFIG_HOME", ".config/") + ProgramInternalName + "/";
}

std::string LocalFolder() {
  return XdgFolder("XDG_STATE_HOME", ".local/state/") + ProgramInternalName + "/";
}

std::string DataFolder() {
  return XdgFolder("XDG_DATA_HOME", ".local/share/") + ProgramInternalName + "/";
}

std::string CacheFolder() {
  return XdgFolder("XDG_CACHE_HOME", ".cache/") + ProgramInternalName + "/";
}

std::string WithHomeAsTilde(const std::string &APath) {
  const std::string Home = WithTrailingSeparator(HomeFolder());
  if (Home != "/" && APath.starts_with(Home))
    return "~/" + APath.substr(Home.size());
  return APath;
}

void ForceFolders(const std::string &APath) {
  std::filesystem::path Folder(APath);
  if (!APath.empty() && APath.back() != '/')
    Folder = Folder.parent_path();
  std::filesystem::path Partial;
  for (const std::filesystem::path &Part : Folder) {
    Partial /= Part;
    if (!Part.empty())
      MakeFolder(Partial);
  }
}

std::string ProcessTempFolder() {
  std::lock_guard<std::mutex> Lock(GTempLock);
  if (!GTempFolder.empty())
    return GTempFolder;
  std::string Base;
  for (const char *Variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char *Value = std::getenv(Variable);
    if (Value != nullptr && Value[0] == '/') {
      Base = Value;
      break;
    }
  }
  if (Base.empty())
    Base = "/tmp";
  std::string UserFolder =
      WithTrailingSeparator(Base) + "_" + ProgramInternalName + "-" + std::to_string(geteuid());
  EnsurePrivateFolder(UserFolder);
  std::string Folder = UserFolder + "/" + std::to_string(getpid());
  // A folder of this pid can only be left over from a run that crashed.
  std::error_code Ignored;
  std::filesystem::remove_all(Folder, Ignored);
  if (mkdir(Folder.c_str(), 0700) != 0)
    RaiseIO(errno, Folder);
  GTempFolder = Folder + "/";
  return GTempFolder;
}

void RemoveProcessTempFolder() {
  std::lock_guard<std::mutex> Lock(GTempLock);
  if (GTempFolder.empty())
    return;
  std::error_code Ignored;
  std::filesystem::remove_all(GTempFolder, Ignored);
  GTempFolder.clear();
}

} // namespace rw
