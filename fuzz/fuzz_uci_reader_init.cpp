// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary engine output to a UCI conversation that has just sent
// "uci": names, options and "uciok", then whatever follows, and reads back
// what the parsers kept.
#include "engine/uUCI.h"
#include "uEngineOutputFeed.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  using namespace rw;
  TExternalEngine Engine;
  Engine.SetParser(std::make_shared<TUCIReaderInit>());
  fuzz::FeedOutput(Engine, AData, ASize);
  (void)Engine.Title();
  (void)Engine.Author();
  // Readiness comes with the hand-over to the search parser, never without.
  if (Engine.IsReady())
    fuzz::Check(dynamic_cast<TUCIParser *>(Engine.Parser()) != nullptr);
  else
    fuzz::Check(dynamic_cast<TUCIReaderInit *>(Engine.Parser()) != nullptr);
  fuzz::ReadBackOptions(Engine);
  fuzz::ReadBackAnalysis(Engine);
  return 0;
}
