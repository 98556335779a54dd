// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uStoreBatch.h"

#include "services/uLog.h"
#include "services/uMessageLevel.h"

namespace rw {

TStoreBatch::TStoreBatch(TCatalogueStore &AStore, std::chrono::milliseconds AInterval)
    : FStore(AStore), FInterval(AInterval), FThread([this] { Run(); }) {}

TStoreBatch::~TStoreBatch() {
  {
    std::lock_guard<std::mutex> Lock(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TStoreBatch::Add(TStoredEngine AEngine, std::string ALog) {
  std::lock_guard<std::mutex> Lock(FLock);
  if (FEngines.empty())
    FSince = std::chrono::steady_clock::now();
  if (!ALog.empty())
    FLogs.emplace_back(AEngine.File.FileName, std::move(ALog));
  FEngines.push_back(std::move(AEngine));
  FChanged.notify_all();
}

void TStoreBatch::Flush() {
  std::unique_lock<std::mutex> Lock(FLock);
  // The batch being written may have been taken before the last Add.
  const unsigned long Wanted = FWritten + (FWriting ? 2 : 1);
  FWanted = std::max(FWanted, Wanted);
  FChanged.notify_all();
  FChanged.wait(Lock, [&] { return FWritten >= Wanted; });
}

void TStoreBatch::Run() {
  std::unique_lock<std::mutex> Lock(FLock);
  for (;;) {
    if (FWanted > FWritten || (FStopping && !FEngines.empty()) ||
        (!FEngines.empty() && std::chrono::steady_clock::now() - FSince >= FInterval)) {
      Write(Lock);
      continue;
    }
    if (FStopping)
      return;
    if (FEngines.empty())
      FChanged.wait(Lock);
    else
      FChanged.wait_until(Lock, FSince + FInterval);
  }
}

void TStoreBatch::Write(std::unique_lock<std::mutex> &ALock) {
  std::vector<TStoredEngine> Engines = std::move(FEngines);
  std::vector<std::pair<TFileName, std::string>> Logs = std::move(FLogs);
  FEngines.clear();
  FLogs.clear();
  FWriting = true;
  ALock.unlock();
  // The results are shown all the same; a catalogue that cannot take them
  // (another program holding it too long, a full disk) is said in the log,
  // and the next scan probes those engines again.
  try {
    if (!Engines.empty())
      FStore.Save(Engines, Logs);
  } catch (const std::exception &E) {
    LogMessage(E.what(), TMessageLevel::mlWarning);
  }
  ALock.lock();
  FWriting = false;
  ++FWritten;
  FChanged.notify_all();
}

} // namespace rw
