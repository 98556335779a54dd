// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a scan's probe results to the remembered catalogue in batches: one
// transaction for whatever arrived within a second, instead of two for every
// engine. A result waits at most about a second before it is written, so a
// scan that is killed loses no more than its last second; Flush and the
// destructor write what is waiting at once.
#pragma once

#include "catalogue/uCatalogueStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rw {

class TStoreBatch {
public:
  explicit TStoreBatch(TCatalogueStore &AStore,
                       std::chrono::milliseconds AInterval = std::chrono::seconds(1));
  ~TStoreBatch();
  TStoreBatch(const TStoreBatch &) = delete;
  TStoreBatch &operator=(const TStoreBatch &) = delete;

  // Queues a record, with the text of its probe's traffic log ("" keeps the
  // stored one as it is).
  void Add(TStoredEngine AEngine, std::string ALog);
  // Writes everything queued so far and returns once it is written (or its
  // write failed, which is logged as the single writes' failures were).
  void Flush();

private:
  void Run();
  void Write(std::unique_lock<std::mutex> &ALock);

  TCatalogueStore &FStore;
  const std::chrono::milliseconds FInterval;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TStoredEngine> FEngines;
  std::vector<std::pair<TFileName, std::string>> FLogs;
  // When the oldest queued record arrived.
  std::chrono::steady_clock::time_point FSince;
  // Batches handed to the store so far, and those asked for by Flush.
  unsigned long FWritten = 0, FWanted = 0;
  bool FWriting = false, FStopping = false;
  std::thread FThread;
};

} // namespace rw
