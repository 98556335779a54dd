// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uRootSafety.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace rw {

namespace {

// Folders that are system folders themselves, while some of their
// subfolders (/usr/games, /usr/local/games, /var/games) are the usual
// homes of engines.
constexpr std::string_view SystemFolders[] = {"/", "/usr", "/usr/local", "/var"};

// Folders whose whole tree belongs to the system: programs, their
// libraries and helpers (which are executables too), and the trees of
// configuration, devices and kernel state.
constexpr std::string_view SystemTrees[] = {"/bin",
                                            "/sbin",
                                            "/lib",
                                            "/lib32",
                                            "/lib64",
                                            "/libx32",
                                            "/usr/bin",
                                            "/usr/sbin",
                                            "/usr/lib",
                                            "/usr/lib32",
                                            "/usr/lib64",
                                            "/usr/libx32",
                                            "/usr/libexec",
                                            "/usr/local/bin",
                                            "/usr/local/sbin",
                                            "/usr/local/lib",
                                            "/usr/local/lib64",
                                            "/usr/local/libexec",
                                            "/etc",
                                            "/boot",
                                            "/dev",
                                            "/proc",
                                            "/sys",
                                            "/run"};

bool IsInTree(std::string_view APath, std::string_view ATree) {
  return APath == ATree ||
         (APath.starts_with(ATree) && APath.size() > ATree.size() && APath[ATree.size()] == '/');
}

} // namespace

bool IsSystemProgramFolder(const std::string &AFolder) {
  if (AFolder.empty())
    return false;
  std::error_code Error;
  const std::string Path = std::filesystem::canonical(AFolder, Error).string();
  if (Error)
    return false;
  for (std::string_view Folder : SystemFolders)
    if (Path == Folder)
      return true;
  for (std::string_view Tree : SystemTrees)
    if (IsInTree(Path, Tree))
      return true;
  return false;
}

} // namespace rw
