// SPDX-License-Identifier: GPL-3.0-or-later
// The data of the folders of one listing: the files that are not engine
// executables, summed per folder as the listing passes them, so that the data
// of any folder below comes from those sums and no file is looked at twice.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace rw {

class TFolder;

// The files beside an engine that are not engines: their total size and
// the newest modification among them (nanoseconds since 1970).
struct TEngineData {
  uint64_t Size = 0;
  int64_t NewestModifiedNs = 0;
};

class TFolderData {
public:
  TFolderData() = default;
  // AFolder calls this object while it reads, so it stays where it was made.
  TFolderData(const TFolderData &) = delete;
  TFolderData &operator=(const TFolderData &) = delete;

  // Sums the data of AFolder's listing, whose Path is the folder ARoot
  // (absolute, with its trailing separator); AFolder's file check has to be
  // CheckFile and its filter has to pass every file it sees to TakeFile.
  // Without a listing watched, every
  // folder is walked on its own, once.
  void Watch(TFolder &AFolder, const std::string &ARoot);

  // Counts a file of the folder being read as data, unless CheckFile found
  // (as ACheck) that it is an engine executable; true for an engine
  // executable. AWindowsWithoutExtension as IsEngineExecutable sets it.
  bool TakeFile(const struct stat &AStat, int ACheck, bool *AWindowsWithoutExtension = nullptr);
  // Whether the file is an engine executable, by its name, mode and first
  // bytes, as a listing's file check (see TFolder::SetFileCheck): it only
  // reads, and may run on any thread. AContent as IsEngineExecutable fills it.
  static int CheckFile(int ADirFd, const char *AName, const struct stat &AStat,
                       std::string *AContent = nullptr);

  // The data below AFolder (absolute, with its trailing separator) as its
  // own walk would find it: from the listing's sums where they tell it,
  // else by a walk of its own.
  TEngineData Below(const std::string &AFolder);

  // The data below AFolder by a walk of its own.
  static TEngineData Walk(const std::string &AFolder);

private:
  struct TSums {
    TEngineData Own;
    TEngineData Below; // Own and every sub-folder's
    // The listing passed over a sub-folder below this one that it had seen
    // elsewhere, which a walk of this folder alone would have counted.
    bool Revisits = false;
  };
  void AddUp();

  std::string FRoot;                     // none while no listing is watched
  TEngineData FPending;                  // the files of the folder being read
  std::map<std::string, TSums> FFolders; // by name relative to the root
  bool FAddedUp = false;
  std::unordered_map<std::string, TEngineData> FWalked; // folders the sums do not tell
};

} // namespace rw
