// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folders on Linux: roaming settings under XDG_CONFIG_HOME,
// local state (program log, local settings) under XDG_STATE_HOME, and one
// private temporary folder per process for the engine traffic logs.
#pragma once

#include <string>

namespace rw {

// An XDG base folder, with its trailing "/": AVariable when it holds an
// absolute path, else AFallback (e.g. ".config/") below the home folder.
std::string XdgFolder(const char *AVariable, const char *AFallback);
// $XDG_CONFIG_HOME (default ~/.config) + "/Rookwell/"; not created here.
std::string RoamingFolder();
// $XDG_STATE_HOME (default ~/.local/state) + "/Rookwell/"; not created here.
std::string LocalFolder();
// $XDG_DATA_HOME (default ~/.local/share) + "/Rookwell/": the remembered
// catalogue; not created here.
std::string DataFolder();

// $XDG_CACHE_HOME (default ~/.cache) + "/Rookwell/": what can be made again,
// as the Wine prefix; not created here.
std::string CacheFolder();
// APath with the home folder written as "~", for messages.
std::string WithHomeAsTilde(const std::string &APath);

// Creates every missing folder of APath (a folder path or a file's folder
// when it does not end with "/"). Raises EIOException on failure.
void ForceFolders(const std::string &APath);

// The process's temporary folder, with a trailing "/": the runtime folder
// ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp), then "_Rookwell-<uid>/" made
// private to the user, then "<pid>/". Created when first asked for. Raises
// EIOException when the per-user folder is a symbolic link, belongs to
// someone else or cannot be made private.
std::string ProcessTempFolder();
// Removes the process's temporary folder with everything in it, if it was
// created. Safe to call more than once.
void RemoveProcessTempFolder();

// Removes the temporary folder when it goes out of scope.
class TProcessTempFolderGuard {
public:
  TProcessTempFolderGuard() = default;
  ~TProcessTempFolderGuard() { RemoveProcessTempFolder(); }
  TProcessTempFolderGuard(const TProcessTempFolderGuard &) = delete;
  TProcessTempFolderGuard &operator=(const TProcessTempFolderGuard &) = delete;
};

} // namespace rw
