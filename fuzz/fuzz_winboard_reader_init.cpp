// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary engine output to an XBoard conversation that has just sent
// "xboard" and "protover 2": feature lines up to "done=1", then whatever
// follows, and reads back what the parsers kept.
#include "engine/uWinBoard.h"
#include "uEngineOutputFeed.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  using namespace rw;
  TExternalEngine Engine;
  Engine.SetParser(std::make_shared<TWinBoardReaderInit>());
  fuzz::FeedOutput(Engine, AData, ASize);
  (void)Engine.Title();
  // Readiness comes with the hand-over to the search parser, never without.
  if (Engine.IsReady())
    fuzz::Check(dynamic_cast<TWinBoardParser *>(Engine.Parser()) != nullptr);
  else
    fuzz::Check(dynamic_cast<TWinBoardReaderInit *>(Engine.Parser()) != nullptr);
  fuzz::ReadBackOptions(Engine);
  for (const std::string &Variant : Engine.Variants())
    fuzz::Check(!Variant.empty());
  fuzz::ReadBackAnalysis(Engine);
  return 0;
}
