// SPDX-License-Identifier: GPL-3.0-or-later
// An application with a user interface: it can start minimized.
#pragma once

#include "shell/app/uCommonApplication.h"

#include <memory>

namespace rw {

class TSwitchArgument;

class TUIApplication : public TCommonApplication {
public:
  using TCommonApplication::TCommonApplication;
  ~TUIApplication() override;

  // "-minimized"; null before the arguments are made and after shutdown.
  TSwitchArgument *MinimizedArgument() const { return FMinimizedArgument.get(); }
  // Whether the command line asked for a minimized start.
  bool StartMinimized() const;

protected:
  void AddArguments() override;
  void FinalizationSequence() override;

  std::unique_ptr<TSwitchArgument> FMinimizedArgument;
};

} // namespace rw
