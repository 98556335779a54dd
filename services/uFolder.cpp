// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uFolder.h"

#include "platform/uAscii.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uNaturalCompare.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <utility>

namespace rw {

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

// One Read: the directories it entered, since a symbolic link that leads back
// up the tree must not make the listing go round for ever, and the reader
// whose buffer every level shares.
struct TFolder::TWalk {
  std::set<std::pair<dev_t, ino_t>> Visited;
  TDirectoryReader Reader;
  bool Enter(dev_t ADevice, ino_t AInode) { return Visited.emplace(ADevice, AInode).second; }
};

namespace {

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
  return MatchesPart(Stem, MaskStem) && MatchesPart(Ext, MaskExt);
}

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
  Walk.Enter(St.st_dev, St.st_ino);
  ReadLevel(WithTrailingSeparator(FPath), std::string(), Walk);
}

std::string TFolder::FirstFileName() const {
  if (FFiles.empty())
    return std::string();
  return FPath + FFiles.front().Name;
}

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

// Whether the entry AName of the folder ADirFd passes the listing's tests;
// fills AEntry when it does.
bool TFolder::Accept(int ADirFd, const char *AName, TEntry &AEntry) const {
  if (AName[0] == '.' && (FAttributeMask & faHidden) == 0)
    return false; // hidden entries are left out before any system call
  struct stat St;
  if (fstatat(ADirFd, AName, &St, 0) != 0)
    return false; // a dangling link or an entry that vanished meanwhile
  const int Attr = FileAttributes(AName, St);
  if ((Attr & (faHidden | faSysFile | faDirectory) & ~FAttributeMask) != 0)
    return false;
  const bool IsDir = (Attr & faDirectory) != 0;
  if (IsDir) {
    if (FDirMask != "*.*" && !MatchesMask(AName, FDirMask))
      return false;
  } else {
    if (!FAcceptFiles)
      return false;
    if (FFileMask != "*.*" && !MatchesMask(AName, FFileMask))
      return false;
    if (!PassesExtensions(AName))
      return false;
    if (FFileFilter && !FFileFilter(ADirFd, AName, St))
      return false;
  }
  AEntry.Name = AName;
  AEntry.IsDir = IsDir;
  AEntry.Attr = Attr;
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
  const bool Readable = AWalk.Reader.Read(ABase + APrefix, [&](int ADirFd, const char *AName) {
    if (Accept(ADirFd, AName, Next))
      Retained.push_back(std::move(Next));
  });
  if (!Readable)
    return; // a folder that cannot be searched counts as empty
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
    if (FSortOrder == TSortOrder::soDescending)
      std::reverse(Order.begin(), Order.end());
  }

  for (size_t Index : Order) {
    const TEntry &Entry = Retained[Index];
    if (Entry.IsDir) {
      if (FAcceptDirs)
        Emit(APrefix + Entry.Name + '/', Entry);
    } else {
      Emit(APrefix + Entry.Name, Entry);
    }
  }
  if (!FSubDirs)
    return;
  for (size_t Index : Order) {
    const TEntry &Entry = Retained[Index];
    if (!Entry.IsDir)
      continue;
    if (AWalk.Enter(Entry.Device, Entry.Inode))
      ReadLevel(ABase, APrefix + Entry.Name + '/', AWalk);
    else if (FOnFolderRevisited)
      FOnFolderRevisited(APrefix);
  }
}

} // namespace rw
