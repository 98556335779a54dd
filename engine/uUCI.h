// SPDX-License-Identifier: GPL-3.0-or-later
// UCI, all of it: the greeting and the readiness rule (TUCIDialect), the
// writer of UCI commands, the parser of the engine's answer to "uci" (name,
// author, options, "uciok") and the parser of its search output ("info",
// "bestmove").
#pragma once

#include "engine/uCustomDialect.h"
#include "engine/uCustomParser.h"
#include "engine/uCustomWriter.h"
#include "engine/uLevels.h"

#include <cstddef>
#include <string>

namespace rw {

class TCustomArgument;

// The search-limit tail of the go command: "infinite" or "depth N". Raises
// ENotSupportedException "Level not supported." for any other level.
std::string LevelManagerToUCIString(const TLevelManager &ALevelManager);

class TUCIWriter : public TStartWriter {
public:
  // Only notes the position; Start sends it.
  void SetPositionFromStringSpecific(const std::string &AString, int &ASideToMove) override;
  void DoMove(const std::string &AMove) override;
  // "ucinewgame", "position startpos"
  void NewGame() override;
  // "position startpos"
  void SetStartPos() override;
  // "isready"
  void IsReady() override;
  // The position with every move played since, then the go command.
  void Start() override;
  // "stop"
  void Stop() override;

  // The moves since the start position, each followed by one space.
  const std::string &Moves() const { return FMoves; }

private:
  void SendPosition();

  std::string FMoves;
};

// Reads the answer to "uci" until "uciok", which hands over to TUCIParser.
class TUCIReaderInit : public TExternalEngineParser {
protected:
  void ParseLine(const std::string &AText, TParsedLine &AResult) override;

private:
  // The text after "option "; raises EParseError or EConvertError for an
  // option it cannot read.
  static TEngineOption ParseOption(const std::string &AText);
  static std::string ReadComboValue(const std::string &AText, size_t &APosition);
};

// Reads what the engine prints while it searches. A line may hold several
// commands; each gives its own message.
class TUCIParser : public TExternalEngineParser {
protected:
  void ParseLine(const std::string &AText, TParsedLine &AResult) override;

private:
  // Each field is read on its own: a malformed number reads as 0, and what
  // follows it is still read.
  static TSearchInfo ParseInfo(const std::string &AText, size_t &APosition, TParsedLine &AResult);
};

// "uci", then "isready" at once. The engine is ready on "uciok"; then the
// readiness wait also waits for "readyok" while the engine is at work: toga2
// clears its hash on "isready", and that work must not eat into the first
// search's time. An engine that never answers is not failed for it: the
// wait ends after the silence or total limit.
class TUCIDialect : public TCustomDialect {
public:
  std::unique_ptr<TCustomWriter> MakeWriter() const override;
  std::shared_ptr<TCustomParser> MakeInitParser() const override;
  void Greet(TDialectHost &AHost, TCustomWriter &AWriter) override;
  bool Note(const TEngineMessage &AMessage) override;
  bool AnswerPending() const override { return FReadyOkPending; }

private:
  // Pending from the start: an early "readyok" answers the "isready" that
  // follows "uci" at once.
  bool FReadyOkPending = true;
};

} // namespace rw
