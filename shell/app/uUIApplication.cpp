// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uUIApplication.h"

#include "options/uArgumentKinds.h"
#include "options/uArguments.h"

namespace rw {

// Gives the common application an optional "minimized" switch. AddArguments creates it and passes
// a raw pointer to Arguments(), while this class keeps ownership; FinalizationSequence frees it
// before the base class's shutdown steps.
TUIApplication::~TUIApplication() {
  Destroy();
}

bool TUIApplication::StartMinimized() const {
  // Without the switch object the answer is a normal start.
  return FMinimizedArgument && FMinimizedArgument->Exists();
}

void TUIApplication::AddArguments() {
  TCommonApplication::AddArguments();
  FMinimizedArgument = std::make_unique<TSwitchArgument>("minimized", "Minimizes application");
  FMinimizedArgument->SetRequireCheck(TRequireCheck::rcOptional);
  Arguments()->Add(FMinimizedArgument.get());
}

void TUIApplication::FinalizationSequence() {
  FMinimizedArgument.reset();
  TCommonApplication::FinalizationSequence();
}

} // namespace rw
