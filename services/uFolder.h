// SPDX-License-Identifier: GPL-3.0-or-later
// Listing of a folder, optionally recursive, filtered by name masks,
// attributes and extensions, optionally sorted. Names of the listed items are
// relative to the listed folder, with "/" after each sub-folder passed.
#pragma once

#include "platform/uFileSystem.h"
#include "services/uDateTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace rw {

enum class TSortBy { fsNone, fsFileName, fsDateTime, fsFileSize };
enum class TSortOrder { soAscending, soDescending };

struct TFileItem {
  std::string Name;
  TDateTime DateTime = 0;
  uint64_t Size = 0;
  int Attr = 0;
  // Which file it is and when it last changed, to the nanosecond: enough to
  // tell a file that was replaced or rewritten since an earlier listing.
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
};

using TArrayOfString = std::vector<std::string>;
using TOnAddFile = std::function<void(const std::string &AFileName)>;
using TOnAddFileP = void (*)(const std::string &AFileName);
// Extra test a file must pass besides masks and extensions; gets the folder's
// descriptor, the entry's own name, its status (symbolic links followed) and
// what the file check found of it (0 without a check).
using TFileFilter =
    std::function<bool(int ADirFd, const char *AName, const struct stat &AStat, int ACheck)>;
// A look at a file that passed the masks and extensions, such as at its
// first bytes, before the filter gets it. In a large folder it runs on
// several threads at once, for many files: it may only read.
using TFileCheck = std::function<int(int ADirFd, const char *AName, const struct stat &AStat)>;
// Gets a folder's name relative to Path: "" for Path itself, else ending in "/".
using TOnFolder = std::function<void(const std::string &AName)>;

class TFolder {
public:
  TFolder() = default;

  // Lists Path as configured and appends to Files. Raises
  // EDirectoryNotFoundException when Path is not an existing directory.
  void Read();
  // Path + Name of the first item, or "" when nothing was listed.
  std::string FirstFileName() const;

  const std::string &Path() const { return FPath; }
  void SetPath(const std::string &AValue) { FPath = AValue; }
  const TArrayOfString &Extensions() const { return FExtensions; }
  void SetExtensions(const TArrayOfString &AValue) { FExtensions = AValue; }
  bool AcceptFiles() const { return FAcceptFiles; }
  void SetAcceptFiles(bool AValue) { FAcceptFiles = AValue; }
  bool AcceptDirs() const { return FAcceptDirs; }
  void SetAcceptDirs(bool AValue) { FAcceptDirs = AValue; }
  bool SubDirs() const { return FSubDirs; }
  void SetSubDirs(bool AValue) { FSubDirs = AValue; }
  TSortBy SortBy() const { return FSortBy; }
  void SetSortBy(TSortBy AValue) { FSortBy = AValue; }
  TSortOrder SortOrder() const { return FSortOrder; }
  void SetSortOrder(TSortOrder AValue) { FSortOrder = AValue; }
  int AttributeMask() const { return FAttributeMask; }
  void SetAttributeMask(int AValue) { FAttributeMask = AValue; }
  const std::string &FileMask() const { return FFileMask; }
  void SetFileMask(const std::string &AValue) { FFileMask = AValue; }
  const std::string &DirMask() const { return FDirMask; }
  void SetDirMask(const std::string &AValue) { FDirMask = AValue; }
  void SetAllMask(const std::string &AValue) { FFileMask = FDirMask = AValue; }
  void SetOnAddFile(TOnAddFile AValue) { FOnAddFile = std::move(AValue); }
  void SetOnAddFileP(TOnAddFileP AValue) { FOnAddFileP = AValue; }
  void SetFileFilter(TFileFilter AValue) { FFileFilter = std::move(AValue); }
  void SetFileCheck(TFileCheck AValue) { FFileCheck = std::move(AValue); }
  // Called for each folder read, once all its entries have met the file
  // filter and before its sub-folders are read: whoever watches the filter
  // knows which folder the files it saw belong to.
  void SetOnFolderRead(TOnFolder AValue) { FOnFolderRead = std::move(AValue); }
  // Called with the folder that holds a sub-folder the listing passes over
  // because it has been there already (a symbolic link or a mount that leads
  // back into the tree).
  void SetOnFolderRevisited(TOnFolder AValue) { FOnFolderRevisited = std::move(AValue); }

  const std::vector<TFileItem> &Files() const { return FFiles; }
  int Count() const { return int(FFiles.size()); }

  // The name-mask test of the listing (case-sensitive; "*" and "*text*"
  // patterns on stem and extension).
  static bool MatchesMask(const std::string &AName, const std::string &AMask);

private:
  struct TEntry;
  struct TWalk;
  struct TLook;
  // The tests of an entry that only read; safe on several threads at once.
  TLook Look(int ADirFd, const char *AName) const;
  bool Accept(int ADirFd, const char *AName, const TLook &ALook, TEntry &AEntry) const;
  void ReadLevel(const std::string &ABase, const std::string &APrefix, TWalk &AWalk);
  bool PassesExtensions(const char *AName) const;
  void Emit(const std::string &AName, const TEntry &AEntry);

  std::string FPath;
  TArrayOfString FExtensions;
  bool FAcceptFiles = true;
  bool FAcceptDirs = true;
  bool FSubDirs = true;
  TSortBy FSortBy = TSortBy::fsNone;
  TSortOrder FSortOrder = TSortOrder::soAscending;
  int FAttributeMask = 49; // read-only, directory, archive
  std::string FFileMask = "*.*";
  std::string FDirMask = "*.*";
  TOnAddFile FOnAddFile;
  TOnAddFileP FOnAddFileP = nullptr;
  TFileFilter FFileFilter;
  TFileCheck FFileCheck;
  TOnFolder FOnFolderRead;
  TOnFolder FOnFolderRevisited;
  std::vector<TFileItem> FFiles;
};

} // namespace rw
