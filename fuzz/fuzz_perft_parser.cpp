// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary engine output to a conversation waiting for a perft count
// and checks that a count is taken exactly when a line carries a marker.
#include "engine/uPerftParser.h"
#include "platform/uAscii.h"
#include "uEngineOutputFeed.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

bool HasMarker(const std::string &ARaw) {
  const std::string AText = UpperCaseAscii(ARaw);
  return AText.find("NODES SEARCHED:") != std::string::npos ||
         AText.find('=') != std::string::npos || AText.find("TOTAL") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  using namespace rw;
  TExternalEngine Engine;
  auto Perft = std::make_shared<TPerftParser>();
  Engine.SetParser(Perft);
  bool Marked = false;
  TOutputLineSplitter Splitter;
  TTextDecoder Decoder("UTF-8");
  const std::string Text =
      Decoder.Decode(reinterpret_cast<const char *>(AData), ASize) + Decoder.Finish();
  Splitter.Add(Text, [&](const std::string &ALine) {
    const bool WasDone = Perft->Done();
    const uint64_t Before = Perft->Value();
    Engine.ReadLine(ALine);
    Marked = Marked || HasMarker(ALine);
    // Only the first marked line counts.
    if (WasDone)
      fuzz::Check(Perft->Value() == Before);
    fuzz::Check(Perft->Done() == Marked);
    fuzz::Check(Perft->Text().size() == ALine.size());
  });
  fuzz::Check(Engine.ProtocolError().empty());
  return 0;
}
