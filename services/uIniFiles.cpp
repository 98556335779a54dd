// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uIniFiles.h"

#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uLog.h"

#include <memory>
#include <mutex>

namespace rw {

namespace {

std::mutex GLock;
std::unique_ptr<TDIniFile> GIniFile;
std::unique_ptr<TDIniFile> GLocalIniFile;

TDIniFile &Store(std::unique_ptr<TDIniFile> &AStore, const std::string &AFolder) {
  std::lock_guard<std::mutex> Lock(GLock);
  if (!AStore) {
    // An account without a home (a service's /nonexistent) still runs, on
    // the defaults; saving then says why it cannot.
    try {
      ForceFolders(AFolder);
    } catch (const std::exception &E) {
      LogMessage("The settings folder cannot be made: " + std::string(E.what()),
                 TMessageLevel::mlWarning);
    }
    AStore = std::make_unique<TDIniFile>(AFolder + ProgramInternalName + ".ini");
  }
  return *AStore;
}

} // namespace

TDIniFile &IniFile() {
  return Store(GIniFile, RoamingFolder());
}
TDIniFile &LocalIniFile() {
  return Store(GLocalIniFile, LocalFolder());
}

void FreeIniFiles() {
  std::lock_guard<std::mutex> Lock(GLock);
  GLocalIniFile.reset();
  GIniFile.reset();
}

} // namespace rw
