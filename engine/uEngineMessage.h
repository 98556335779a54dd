// SPDX-License-Identifier: GPL-3.0-or-later
// What a line of engine output meant, as a parser returns it: small values
// that the conversation applies in order under its lock. A parser keeps no
// pointer to the conversation; it only says what it read.
#pragma once

#include "engine/uAnalysisInfo.h"
#include "options/uCustomArgument.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rw {

class TCustomParser;

// UCI "id name", XBoard "myname".
struct TEngineName {
  std::string Text;
};

// UCI "id author".
struct TEngineAuthor {
  std::string Text;
};

// An option the engine announced, as the argument a user edits; its value
// stands at its default. Owned until the conversation adds it to its list.
struct TEngineOption {
  std::unique_ptr<TCustomArgument> Argument;
};

// XBoard "feature variants=...": the variants the engine plays, in the
// protocol's names.
struct TEngineVariants {
  std::vector<std::string> Names;
};
// An XBoard feature that gives the client a command to send ("memory",
// "smp"): a setting a match program offers for the engine, no option of
// the engine's own.
struct TEngineFeature {
  std::string Name;
};
// UCI "uciok", XBoard "feature done=1": the initialisation is over.
struct TEngineReady {};

// UCI "readyok", the answer to "isready".
struct TReadyOk {};

// XBoard "feature done=0": the engine asks for as long as it needs.
struct TMoreTimeRequest {};

// A principal variation with its evaluation.
struct TVariation {
  TSubtreeStatus Status;
  std::vector<std::string> Moves;
};

// The fields of one line of search output; what the line lacks stays unset.
struct TSearchInfo {
  std::optional<int> Depth;
  // UCI lines name the depth anywhere in the line, mostly before the node
  // count; a new depth closes the statistics of the depth before with the
  // count of this very line, so it is taken last. XBoard thinking output
  // starts with the depth and is taken in its order.
  bool DepthLast = false;
  std::optional<int> SelDepth;
  std::optional<uint64_t> Nodes;
  // Permille of the hash table in use.
  std::optional<uint32_t> HashFull;
  std::optional<TVariation> Variation;
};

// UCI "bestmove", XBoard "move": the search is over.
struct TBestMove {
  std::string Move;
};

// The node count of a perft command.
struct TPerftCount {
  uint64_t Nodes = 0;
};

// From this line on, another parser reads: the next step of the
// initialisation, or the dialect a detecting parser has recognised.
struct TParserSwitch {
  std::shared_ptr<TCustomParser> Next;
};

// Something the parser did not understand, for the program log.
struct TParseWarning {
  std::string Text;
};

// A line the parser could not read; the rest of the line is lost.
struct TProtocolErrorText {
  std::string Text;
};

using TEngineMessage =
    std::variant<TEngineName, TEngineAuthor, TEngineOption, TEngineVariants, TEngineFeature,
                 TEngineReady, TReadyOk, TMoreTimeRequest, TSearchInfo, TBestMove, TPerftCount,
                 TParserSwitch, TParseWarning, TProtocolErrorText>;

// Everything one line meant, in the order the engine said it; empty when it
// meant nothing.
using TParsedLine = std::vector<TEngineMessage>;

} // namespace rw
