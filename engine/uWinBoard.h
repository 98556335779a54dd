// The XBoard (protocol version 2) side of an engine conversation: the writer
// of XBoard commands, the parser of the "feature" lines that answer
// "protover 2" and the parser of moves and thinking output.
#pragma once

#include "engine/uCustomParser.h"
#include "engine/uCustomWriter.h"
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

} // namespace rw
