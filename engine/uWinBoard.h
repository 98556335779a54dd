// The XBoard (protocol version 2) side of an engine conversation, and the
// parser that tells UCI and XBoard engines apart by their first answer.
#pragma once

#include "engine/uExternalEngine.h"
#include "engine/uLevels.h"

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

// Reads the "feature" lines after "xboard" and "protover 2" until done=1.
class TWinBoardReaderInit : public TExternalEngineParser {
public:
  using TExternalEngineParser::TExternalEngineParser;

  void Parse(const std::string &AText) override;

private:
  void ParseFeature(const std::string &AName, const std::string &AValue);
  // The value of an "option" feature; raises EParseError or EConvertError
  // for one it cannot read, which is then not added.
  void ParseOption(const std::string &AValue);
};

// Reads moves and thinking output.
class TWinBoardParser : public TExternalEngineParser {
public:
  using TExternalEngineParser::TExternalEngineParser;

  void Parse(const std::string &AText) override;

private:
  void ParseThinking(const std::string &ADepthWord, const std::string &AText, size_t &APosition);
};

// Waits for the engine's first recognisable answer and hands over to the
// UCI or the XBoard initialisation parser, which then reads that same line.
class TAutodetectEngineProtocol : public TExternalEngineParser {
public:
  using TExternalEngineParser::TExternalEngineParser;

  void Parse(const std::string &AText) override;
};

} // namespace rw
