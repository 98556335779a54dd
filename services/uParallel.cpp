// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uParallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace rw {

namespace {

// Below this many items per thread, starting a thread costs more than it saves.
constexpr size_t ItemsPerThread = 16;

} // namespace

unsigned Processors() {
  // Asked once: the question reads a file each time.
  static const unsigned Result = std::max(1u, std::thread::hardware_concurrency());
  return Result;
}

void ForEachIndex(size_t ACount, unsigned AThreads, const std::function<void(size_t)> &AWork) {
  if (ACount < 2 * ItemsPerThread) {
    for (size_t I = 0; I < ACount; ++I)
      AWork(I);
    return;
  }
  if (AThreads == 0)
    AThreads = Processors();
  const size_t Threads = std::min<size_t>(AThreads, ACount / ItemsPerThread);
  std::atomic<size_t> Next{0};
  const auto Work = [&] {
    for (size_t I = Next++; I < ACount; I = Next++)
      AWork(I);
  };
  std::vector<std::thread> Helpers;
  Helpers.reserve(Threads - 1);
  try {
    for (size_t T = 1; T < Threads; ++T)
      Helpers.emplace_back(Work);
  } catch (...) {
    // No thread to be had: the ones there are, this one included, do it all.
  }
  Work();
  for (std::thread &Helper : Helpers)
    Helper.join();
}

} // namespace rw
