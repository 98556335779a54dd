// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uLevels.h"

#include "engine/uAnalysisInfo.h"

namespace rw {

// Compares the reached depth with a limit, and holds both sides' levels and remaining times. Both
// setters go through Replace, the one place that decides about ownership.
bool TMaximalDepthLevel::StopDepth() const {
  return AnalysisInfo()->Depth() >= FValue;
}

std::string TMaximalDepthLevel::GetAsString() const {
  return "Maximal Depth: " + std::to_string(FValue);
}

TLevelManager::TLevelManager() {
  ResetLevels();
}

TLevelManager::~TLevelManager() {
  FOpponentLevel.reset();
  FMyLevel.reset();
}

void TLevelManager::ResetLevels() {
  FMyRemainTime = 0;
  FOpponentRemainTime = 0;
  FMyLevel.reset();
  FOpponentLevel.reset();
}

void TLevelManager::Replace(std::unique_ptr<TCustomLevel> &ALevel,
                            std::unique_ptr<TCustomLevel> AValue) {
  // Equal pointers mean the caller wrapped the raw pointer from a getter again. Without the
  // release both owners would delete the same object. Two nulls also end here, harmlessly.
  if (AValue.get() == ALevel.get()) {
    // The caller handed back what we already own: keep it, own it once.
    (void)AValue.release();
    return;
  }
  ALevel = std::move(AValue);
}

void TLevelManager::SetOpponentLevel(std::unique_ptr<TCustomLevel> AValue) {
  Replace(FOpponentLevel, std::move(AValue));
}

void TLevelManager::SetMyLevel(std::unique_ptr<TCustomLevel> AValue) {
  Replace(FMyLevel, std::move(AValue));
}

} // namespace rw
