// SPDX-License-Identifier: GPL-3.0-or-later
// The scan done one step and one record at a time, on the calling thread:
// the reference that the pipeline's parallel scan is held against.
#pragma once

#include "catalogue/uRookwell.h"
#include "catalogue/uScanPipeline.h"

#include <functional>

namespace rw::test {

// Appends a record for every engine executable below the root folder that
// is not catalogued yet (the pipeline's list stage alone).
inline void ScanDirectory(TRookwell &ACatalogue) {
  TScanPipeline Scan(ACatalogue);
  Scan.SetLastStage(TScanStage::ssList);
  Scan.SetOnEvent([&ACatalogue](const TScanEvent &AEvent) { ACatalogue.TakeOver(AEvent); });
  Scan.Run();
}

// Reads the version information and data size of every record.
inline void UpdateExeInfo(const TRookwell &ACatalogue) {
  for (const auto &Engine : ACatalogue.Engines())
    Engine->ReadExeInfo();
}

// Probes every record in list order; AOnProgress, when set, hears of each
// record before its probe (index, count, record).
using TProbeProgress = std::function<void(size_t AIndex, size_t ACount, const TEngine &AEngine)>;
inline void UpdateTryProtocol(const TRookwell &ACatalogue,
                              const TProbeProgress &AOnProgress = nullptr) {
  const auto &Engines = ACatalogue.Engines();
  for (size_t I = 0; I < Engines.size(); ++I) {
    if (AOnProgress)
      AOnProgress(I, Engines.size(), *Engines[I]);
    Engines[I]->TryProtocol();
  }
}

} // namespace rw::test
