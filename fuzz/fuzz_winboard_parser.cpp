// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary engine output to an XBoard conversation in the middle of a
// search: thinking lines, moves, comments, anything. A move ends the search
// and the next one starts, as the probe does between searches.
#include "engine/uWinBoard.h"
#include "uEngineOutputFeed.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  using namespace rw;
  TExternalEngine Engine;
  Engine.SetWriter(std::make_unique<TWinBoardWriter>());
  Engine.SetParser(std::make_shared<TWinBoardParser>());
  Engine.Start();
  fuzz::FeedOutput(Engine, AData, ASize, [&] {
    if (Engine.AnalysisInfo().IsClockRunning())
      return;
    // The move gave back the keep-awake request already.
    fuzz::Check(Engine.PowerRequestCount() == 0);
    fuzz::ReadBackAnalysis(Engine);
    Engine.Stop();
    Engine.Start();
  });
  fuzz::ReadBackAnalysis(Engine);
  Engine.Stop();
  fuzz::Check(Engine.PowerRequestCount() == 0);
  return 0;
}
