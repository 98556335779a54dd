// SPDX-License-Identifier: GPL-3.0-or-later
// XBoard (protocol version 2), all of it: the greeting with its pauses and
// the readiness rule (TWinBoardDialect), the writer of XBoard commands, the
// parser of the "feature" lines that answer "protover 2" and the parser of
// moves and thinking output.
#pragma once

#include "engine/uCustomDialect.h"
#include "engine/uCustomParser.h"
#include "engine/uCustomWriter.h"
#include "engine/uLevels.h"

#include <cstdint>
#include <string>

namespace rw {

// The level command: "analyze" or "sd N". Raises ENotSupportedException
// "Level not supported." for any other level.
std::string LevelManagerToWinBoardString(const TLevelManager &ALevelManager);

class TWinBoardWriter : public TStartWriter {
public:
  // "setboard <position>"
  void SetPositionFromStringSpecific(const std::string &AString, int &ASideToMove) override;
  // "usermove <move>"
  void DoMove(const std::string &AMove) override;
  // "new"
  void NewGame() override;
  // "new"
  void SetStartPos() override;
  // XBoard readiness is only "feature done=1": nothing to send.
  void IsReady() override {}
  // The level command, then "go" unless it was "analyze".
  void Start() override;
  // "exit" after "analyze", otherwise "?".
  void Stop() override;

  bool InAnalysis() const { return FInAnalysis; }

private:
  bool FInAnalysis = false;
};

// Reads the "feature" lines after "xboard" and "protover 2" until done=1,
// which hands over to TWinBoardParser.
class TWinBoardReaderInit : public TExternalEngineParser {
protected:
  void ParseLine(const std::string &AText, TParsedLine &AResult) override;

private:
  static void ParseFeature(const std::string &AName, const std::string &AValue,
                           TParsedLine &AResult);
  // The value of an "option" feature; raises EParseError or EConvertError
  // for one it cannot read.
  static TEngineOption ParseOption(const std::string &AValue);
};

// Reads moves and thinking output.
class TWinBoardParser : public TExternalEngineParser {
protected:
  void ParseLine(const std::string &AText, TParsedLine &AResult) override;

private:
  static TSearchInfo ParseThinking(const std::string &ADepthWord, const std::string &AText,
                                   size_t &APosition);
};

// The greeting, sent as careful clients do: "xboard" once the engine has
// come to rest after its start (or has had SettleLimit of its own time),
// "protover 2" once it has read "xboard" and had a moment of its own time to
// act on it: plain gnuchess loses what comes with "xboard". Nothing else is
// sent to an engine that stays silent. The engine is ready on
// "feature done=1"; after "feature done=0" silence no longer ends the
// readiness wait, only its total limit does.
class TWinBoardDialect : public TCustomDialect {
public:
  static constexpr uint64_t SettleLimit = 250;

  std::unique_ptr<TCustomWriter> MakeWriter() const override;
  std::shared_ptr<TCustomParser> MakeInitParser() const override;
  void Greet(TDialectHost &AHost, TCustomWriter &AWriter) override;
  bool Note(const TEngineMessage &AMessage) override;
  bool SilenceEndsWait() const override { return !FMoreTimeRequested; }

private:
  // Before "xboard": until the engine has come to rest after its start, as
  // one that waits for its input does.
  static void WaitUntilSettled(TDialectHost &AHost);
  // After "xboard": until the engine has read it and had a moment to act.
  static void PauseAfterGreeting(TDialectHost &AHost);

  bool FMoreTimeRequested = false;
};

} // namespace rw
