// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uFolder.h"

#include "platform/uAscii.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uNaturalCompare.h"
#include "services/uParallel.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <utility>

namespace rw {

// Walks a directory tree and hands the accepted entries to a callback or to the collected list.
// Read checks the root and starts the recursive ReadLevel, which takes names through two stages:
// Look, which may run on several threads, then Accept, which runs the caller's filter one entry at
// a time. The survivors are put in order and emitted before the sub-folders among them are
// entered. One TWalk is passed down the recursion and keeps a directory from being read twice.
struct TFolder::TEntry {
  std::string Name;
  bool IsDir = false;
  int Attr = 0;
  time_t MTime = 0;
  uint64_t Size = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
};

// What the reading tests found of an entry.
struct TFolder::TLook {
  bool Passed = false;
  struct stat St {};
  int Attr = 0;
  int Check = 0;
};

// One Read: the directories it entered, since a symbolic link that leads back
// up the tree must not make the listing go round for ever, and the reader
// whose buffer every level shares.
struct TFolder::TWalk {
  // Device and inode together, as an inode number is unique only within its device.
  std::set<std::pair<dev_t, ino_t>> Visited;
  TDirectoryReader Reader;
  bool Enter(dev_t ADevice, ino_t AInode) { return Visited.emplace(ADevice, AInode).second; }
};

namespace {

// Case-sensitive; an empty pattern matches nothing, not even an empty part. For "read*" Len is 5,
// so the first 4 characters are compared; "*ad*" finds "ad" anywhere.
bool MatchesPart(const std::string &APart, const std::string &APattern) {
  if (APattern.empty())
    return false;
  if (APattern == "*")
    return true;
  size_t Len = APattern.size();
  bool StarFront = APattern.front() == '*';
  bool StarBack = APattern.back() == '*';
  if (StarFront && StarBack && Len >= 2)
    return APart.find(APattern.substr(1, Len - 2)) != std::string::npos;
  if (StarBack)
    return APart.compare(0, Len - 1, APattern, 0, Len - 1) == 0 && APart.size() >= Len - 1;
  return APart == APattern;
}

void SplitAtLastDot(const std::string &AText, std::string &AStem, std::string &AExt) {
  size_t Dot = AText.rfind('.');
  if (Dot == std::string::npos) {
    AStem = AText;
    AExt.clear();
  } else {
    AStem = AText.substr(0, Dot);
    AExt = AText.substr(Dot + 1);
  }
}

} // namespace

bool TFolder::MatchesMask(const std::string &AName, const std::string &AMask) {
  if (AMask == "*.*" || AMask == "*")
    return !AMask.empty();
  if (AMask.find('.') == std::string::npos)
    return MatchesPart(AName, AMask);
  std::string MaskStem, MaskExt, Stem, Ext;
  SplitAtLastDot(AMask, MaskStem, MaskExt);
  SplitAtLastDot(AName, Stem, Ext);
  // "foo.*" also takes a plain "foo", since the star accepts its empty extension, while "*.txt"
  // rejects it.
  return MatchesPart(Stem, MaskStem) && MatchesPart(Ext, MaskExt);
}

// With a list set, a name without a dot fails. Only the text after the last dot is compared, so
// the list must hold "txt" rather than ".txt"; ASCII case is ignored.
bool TFolder::PassesExtensions(const char *AName) const {
  if (FExtensions.empty())
    return true;
  const char *Dot = std::strrchr(AName, '.');
  if (Dot == nullptr)
    return false;
  const std::string_view Ext(Dot + 1);
  return std::any_of(FExtensions.begin(), FExtensions.end(),
                     [Ext](const std::string &AAccepted) { return SameTextAscii(AAccepted, Ext); });
}

void TFolder::Read() {
  struct stat St;
  if (FPath.empty() || stat(FPath.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
    throw EDirectoryNotFoundException("Path \"" + FPath + "\" not found.");
  TWalk Walk;
  // Recorded before the descent, so that a link leading back to the root is passed over.
  Walk.Enter(St.st_dev, St.st_ino);
  ReadLevel(WithTrailingSeparator(FPath), std::string(), Walk);
}

std::string TFolder::FirstFileName() const {
  if (FFiles.empty())
    return std::string();
  return FPath + FFiles.front().Name;
}

// An item goes to one place only: FOnAddFile if set, else FOnAddFileP, else FFiles, which gains
// nothing while a callback is set.
void TFolder::Emit(const std::string &AName, const TEntry &AEntry) {
  if (FOnAddFile) {
    FOnAddFile(AName);
    return;
  }
  if (FOnAddFileP) {
    FOnAddFileP(AName);
    return;
  }
  TFileItem Item;
  Item.Name = AName;
  Item.DateTime = DateTimeFromUnixLocal(AEntry.MTime);
  Item.Size = AEntry.IsDir ? 0 : AEntry.Size;
  Item.Attr = AEntry.Attr;
  Item.Device = uint64_t(AEntry.Device);
  Item.Inode = uint64_t(AEntry.Inode);
  Item.ModifiedNs = AEntry.ModifiedNs;
  Item.ChangedNs = AEntry.ChangedNs;
  FFiles.push_back(std::move(Item));
}

TFolder::TLook TFolder::Look(int ADirFd, const char *AName) const {
  TLook Result;
  if (AName[0] == '.' && (FAttributeMask & faHidden) == 0)
    return Result; // hidden entries are left out before any system call
  if (fstatat(ADirFd, AName, &Result.St, 0) != 0)
    return Result; // a dangling link or an entry that vanished meanwhile
  Result.Attr = FileAttributes(AName, Result.St);
  // Rejects an entry that carries one of these three attributes when the mask lacks it. The
  // default 49 drops hidden and system entries but keeps directories; read-only or archive never
  // rejects.
  if ((Result.Attr & (faHidden | faSysFile | faDirectory) & ~FAttributeMask) != 0)
    return Result;
  if ((Result.Attr & faDirectory) != 0) {
    // A directory that fails here is not descended into either, since ReadLevel recurses only into
    // retained entries.
    if (FDirMask != "*.*" && !MatchesMask(AName, FDirMask))
      return Result;
  } else {
    if (!FAcceptFiles)
      return Result;
    if (FFileMask != "*.*" && !MatchesMask(AName, FFileMask))
      return Result;
    if (!PassesExtensions(AName))
      return Result;
    if (FFileCheck)
      Result.Check = FFileCheck(ADirFd, AName, Result.St);
  }
  Result.Passed = true;
  return Result;
}

// Whether the entry AName of the folder ADirFd, looked at as ALook, passes
// the listing's tests; fills AEntry when it does.
bool TFolder::Accept(int ADirFd, const char *AName, const TLook &ALook, TEntry &AEntry) const {
  if (!ALook.Passed)
    return false;
  const struct stat &St = ALook.St;
  const bool IsDir = (ALook.Attr & faDirectory) != 0;
  // Called for one file after another, after the parallel looks are done; directories never reach
  // it.
  if (!IsDir && FFileFilter && !FFileFilter(ADirFd, AName, St, ALook.Check))
    return false;
  // Every field is assigned, because ReadLevel passes the same object again after moving from it.
  AEntry.Name = AName;
  AEntry.IsDir = IsDir;
  AEntry.Attr = ALook.Attr;
  AEntry.MTime = St.st_mtime;
  AEntry.Size = uint64_t(St.st_size);
  AEntry.Device = St.st_dev;
  AEntry.Inode = St.st_ino;
  AEntry.ModifiedNs = NanosecondsOf(St.st_mtim);
  AEntry.ChangedNs = NanosecondsOf(St.st_ctim);
  return true;
}

void TFolder::ReadLevel(const std::string &ABase, const std::string &APrefix, TWalk &AWalk) {
  std::vector<TEntry> Retained;
  TEntry Next;
  // Sub-folders are read after this call has returned, not from inside the callback, as all levels
  // share one reader.
  const bool Readable = AWalk.Reader.ReadNames(
      ABase + APrefix, [&](int ADirFd, const std::vector<std::string> &ANames) {
        // The status and the check of every entry, on every processor when
        // the folder is large; then the filter, in the folder's order.
        std::vector<TLook> Looks(ANames.size());
        ForEachIndex(ANames.size(), 0,
                     [&](size_t I) { Looks[I] = Look(ADirFd, ANames[I].c_str()); });
        for (size_t I = 0; I < ANames.size(); ++I)
          if (Accept(ADirFd, ANames[I].c_str(), Looks[I], Next))
            Retained.push_back(std::move(Next));
      });
  if (!Readable)
    return; // a folder that cannot be searched counts as empty
  // Called even when no entry was retained, but not for a folder that could not be read.
  if (FOnFolderRead)
    FOnFolderRead(APrefix);
  if (Retained.empty())
    return;

  std::vector<size_t> Order(Retained.size());
  for (size_t I = 0; I < Order.size(); ++I)
    Order[I] = I;
  if (FSortBy != TSortBy::fsNone) {
    auto Less = [&](size_t A, size_t B) {
      const TEntry &X = Retained[A], &Y = Retained[B];
      switch (FSortBy) {
      case TSortBy::fsFileName:
        return NaturalCompare(X.Name, Y.Name) < 0;
      // Compares whole seconds, so entries modified within the same second tie and keep the
      // folder's order.
      case TSortBy::fsDateTime:
        return X.MTime < Y.MTime;
      case TSortBy::fsFileSize:
        return X.Size < Y.Size;
      case TSortBy::fsNone:
        break;
      }
      return false;
    };
    std::stable_sort(Order.begin(), Order.end(), Less);
    // Reversing turns ties round as well: equal entries come out opposite to the folder's order.
    if (FSortOrder == TSortOrder::soDescending)
      std::reverse(Order.begin(), Order.end());
  }

  for (size_t Index : Order) {
    const TEntry &Entry = Retained[Index];
    if (Entry.IsDir) {
      // With FAcceptDirs off the folder goes unlisted, yet its contents are still read below.
      if (FAcceptDirs)
        Emit(APrefix + Entry.Name + '/', Entry);
    } else {
      Emit(APrefix + Entry.Name, Entry);
    }
  }
  if (!FSubDirs)
    return;
  // A second pass, so a level is complete before its sub-folders' contents: "a/" and "b/" come
  // before "a/x".
  for (size_t Index : Order) {
    const TEntry &Entry = Retained[Index];
    if (!Entry.IsDir)
      continue;
    // The set only grows during a Read, so a directory reachable by two paths has its contents
    // listed under the first one entered.
    if (AWalk.Enter(Entry.Device, Entry.Inode))
      ReadLevel(ABase, APrefix + Entry.Name + '/', AWalk);
    else if (FOnFolderRevisited)
      FOnFolderRevisited(APrefix);
  }
}

} // namespace rw
