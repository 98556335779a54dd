// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uFolderData.h"

#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uFolder.h"

#include <algorithm>

namespace rw {

namespace {

void Add(TEngineData &ATotal, const TEngineData &APart) {
  ATotal.Size += APart.Size;
  ATotal.NewestModifiedNs = std::max(ATotal.NewestModifiedNs, APart.NewestModifiedNs);
}

// "a/b/" is in "a/", "a/" in "".
std::string ParentOf(const std::string &AName) {
  const size_t Slash = AName.size() < 2 ? std::string::npos : AName.rfind('/', AName.size() - 2);
  return Slash == std::string::npos ? std::string() : AName.substr(0, Slash + 1);
}

} // namespace

void TFolderData::Watch(TFolder &AFolder, const std::string &ARoot) {
  FRoot = ARoot;
  AFolder.SetOnFolderRead([this](const std::string &AName) {
    FFolders[AName] = {FPending, FPending, false};
    FPending = {};
  });
  AFolder.SetOnFolderRevisited(
      [this](const std::string &AName) { FFolders[AName].Revisits = true; });
}

namespace {

// What CheckFile finds.
enum TCheck : int { ckData = 1, ckEngine = 2, ckWindowsEngine = 3 };

} // namespace

int TFolderData::CheckFile(int ADirFd, const char *AName, const struct stat &AStat,
                           std::string *AContent) {
  bool Windows = false;
  if (!IsEngineExecutable(ADirFd, AName, AStat, &Windows, AContent))
    return ckData;
  return Windows ? ckWindowsEngine : ckEngine;
}

bool TFolderData::TakeFile(const struct stat &AStat, int ACheck, bool *AWindowsWithoutExtension) {
  // The engines themselves do not count, so that a new engine beside the
  // others does not make their data look changed.
  if (ACheck == ckEngine || ACheck == ckWindowsEngine) {
    if (AWindowsWithoutExtension != nullptr)
      *AWindowsWithoutExtension = ACheck == ckWindowsEngine;
    return true;
  }
  Add(FPending, {uint64_t(AStat.st_size), NanosecondsOf(AStat.st_mtim)});
  return false;
}

// Deepest first: a folder's name sorts after its parent's, so in reverse
// order every folder is complete before it is added to its parent.
void TFolderData::AddUp() {
  FAddedUp = true;
  for (auto It = FFolders.rbegin(); It != FFolders.rend(); ++It) {
    if (It->first.empty())
      continue;
    auto Parent = FFolders.find(ParentOf(It->first));
    if (Parent == FFolders.end())
      continue;
    Add(Parent->second.Below, It->second.Below);
    Parent->second.Revisits = Parent->second.Revisits || It->second.Revisits;
  }
}

TEngineData TFolderData::Below(const std::string &AFolder) {
  if (!FAddedUp)
    AddUp();
  if (!FRoot.empty() && AFolder.starts_with(FRoot)) {
    // The root's own walk is the listing itself, passed-over folders and all.
    auto Known = FFolders.find(AFolder.substr(FRoot.size()));
    if (Known != FFolders.end() && (Known->first.empty() || !Known->second.Revisits))
      return Known->second.Below;
  }
  auto Walked = FWalked.find(AFolder);
  if (Walked == FWalked.end())
    Walked = FWalked.emplace(AFolder, Walk(AFolder)).first;
  return Walked->second;
}

TEngineData TFolderData::Walk(const std::string &AFolder) {
  TFolder Folder;
  Folder.SetAcceptDirs(false);
  Folder.SetAcceptFiles(true);
  Folder.SetSubDirs(true);
  Folder.SetPath(AFolder);
  TFolderData Data;
  Data.Watch(Folder, WithTrailingSeparator(AFolder));
  Folder.SetFileCheck([](int ADirFd, const char *AName, const struct stat &AStat) {
    return CheckFile(ADirFd, AName, AStat);
  });
  Folder.SetFileFilter([&Data](int, const char *, const struct stat &AStat, int ACheck) {
    Data.TakeFile(AStat, ACheck);
    return false;
  });
  Folder.Read();
  Data.AddUp();
  auto Whole = Data.FFolders.find(std::string()); // none when it cannot be read
  return Whole == Data.FFolders.end() ? TEngineData{} : Whole->second.Below;
}

} // namespace rw
