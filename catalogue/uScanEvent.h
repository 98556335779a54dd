// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan tells as it goes: each finding is an event that the
// catalogue takes over on the thread that owns it.
#pragma once

#include "catalogue/uEngine.h"

#include <cstddef>
#include <vector>

namespace rw {

// ssWine: Wine is made ready for the Windows engines of the probe (Total
// of them), before the first of them starts.
enum class TScanStage { ssList, ssExeInfo, ssProbe, ssWine };

enum class TScanEventKind {
  ekStage,        // a stage begins; Total is its number of engines (0 for the listing)
  ekListing,      // the listing goes on: Done engines found so far
  ekListed,       // the listing is done: Files are engines new to the catalogue (in
                  // several events when they are many, Done of Total each)
  ekExeInfo,      // ExeInfo of the record Index has been read
  ekProbeStarted, // the probe of the record Index starts
  ekProbed,       // the probe of the record Index has ended with Probe
  ekStored,       // the record Index is unchanged since its stored probe, Probe
  ekGone,         // the scan is over: Files are no longer below the root
};

struct TScanEvent {
  TScanEventKind Kind = TScanEventKind::ekStage;
  TScanStage Stage = TScanStage::ssList;
  size_t Done = 0;  // engines the stage has finished
  size_t Total = 0; // engines in the stage
  // The record the event is about, by its row and its path.
  size_t Index = 0;
  TFileName FileName;
  std::vector<TEngineFile> Files;
  TExeInfo ExeInfo;
  TProbeResult Probe;
  bool Interrupted = false; // the probe was cut short by a cancel
  // ekExeInfo, ekStored, ekProbed: what changed since the stored record.
  TEngineChange Change;
};

} // namespace rw
