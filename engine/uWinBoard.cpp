// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uWinBoard.h"

#include "engine/uCommonEngine.h"
#include "engine/uEngineExceptions.h"
#include "options/uArgumentKinds.h"
#include "services/uText.h"

#include <memory>
#include <variant>
#include <vector>

namespace rw {

namespace {

bool PastEnd(const std::string &AText, size_t APosition) {
  return APosition > AText.size();
}

constexpr uint64_t Nanoseconds(uint64_t AMilliseconds) {
  return AMilliseconds * 1000000;
}

// Before "xboard": how long an engine must be at rest to count as settled.
constexpr uint64_t SettleStretch = 10;
// After "xboard": the engine's own time it gets to act on it alone.
constexpr uint64_t GreetingPause = 20;

bool IsDigit(char AChar) {
  return AChar >= '0' && AChar <= '9';
}

// The choices of a combo option, "A /// *B /// C": the protocol marks the
// default choice with a leading "*"; without a mark the first one is the
// default. A choice of several words keeps them as written.
void ReadComboChoices(const std::string &AText, TComboArgument &ACombo) {
  int DefaultIndex = 0;
  int Index = 0;
  for (const std::string &Piece : SplitString(AText, "///")) {
    std::string Choice = TrimBlanks(Piece);
    if (Choice.starts_with('*')) {
      Choice = TrimBlanks(Choice.substr(1));
      DefaultIndex = Index;
    }
    ACombo.AddCaption(Choice);
    ++Index;
  }
  ACombo.SetDefaultValue(DefaultIndex);
}

} // namespace

std::string LevelManagerToWinBoardString(const TLevelManager &ALevelManager) {
  if (ALevelManager.InfiniteAnalysis() || ALevelManager.MyLevel() == nullptr)
    return "analyze";
  if (const auto *Depth = dynamic_cast<const TMaximalDepthLevel *>(ALevelManager.MyLevel()))
    return "sd " + std::to_string(Depth->Value());
  throw ENotSupportedException("Level not supported.");
}

// --- TWinBoardWriter ---------------------------------------------------------

void TWinBoardWriter::SetPositionFromStringSpecific(const std::string &AString,
                                                    int & /*ASideToMove*/) {
  SendCommand("setboard " + AString);
}

void TWinBoardWriter::DoMove(const std::string &AMove) {
  SendCommand("usermove " + AMove);
}

void TWinBoardWriter::NewGame() {
  Engine()->AnalysisInfo().SetStartPosition({});
  SendCommand("new");
}

void TWinBoardWriter::SetStartPos() {
  Engine()->AnalysisInfo().SetStartPosition({});
  SendCommand("new");
}

void TWinBoardWriter::Start() {
  const std::string Level = LevelManagerToWinBoardString(Engine()->LevelManager());
  SendCommand(Level);
  if (Level == "analyze")
    FInAnalysis = true;
  else
    SendCommand("go");
}

void TWinBoardWriter::Stop() {
  if (FInAnalysis) {
    SendCommand("exit");
    FInAnalysis = false;
  } else if (Engine()->AnalysisInfo().IsClockRunning()) {
    // "?" only while the engine still thinks: several engines crash on a
    // move-now that arrives after they have moved.
    SendCommand("?");
  }
}

// --- TWinBoardDialect --------------------------------------------------------

std::unique_ptr<TCustomWriter> TWinBoardDialect::MakeWriter() const {
  return std::make_unique<TWinBoardWriter>();
}

std::shared_ptr<TCustomParser> TWinBoardDialect::MakeInitParser() const {
  return std::make_shared<TWinBoardReaderInit>();
}

void TWinBoardDialect::Greet(TDialectHost &AHost, TCustomWriter & /*AWriter*/) {
  WaitUntilSettled(AHost);
  AHost.SendCommand("xboard");
  PauseAfterGreeting(AHost);
  AHost.SendCommand("protover 2");
}

void TWinBoardDialect::WaitUntilSettled(TDialectHost &AHost) {
  uint64_t Own = 0;
  uint64_t Rest = 0;
  AHost.WatchEngine(TDialectHost::TimeOutCeiling * SettleLimit, [&](const TEngineTimeStep &AStep) {
    Own += AStep.Own;
    // At rest: nine tenths of the step neither running nor waiting for a
    // processor.
    Rest = AStep.Idle * 10 >= AStep.Wall * 9 ? Rest + AStep.Wall : 0;
    // A busy starter reads its input when it is ready for it.
    return Rest >= Nanoseconds(SettleStretch) || Own > Nanoseconds(SettleLimit);
  });
}

void TWinBoardDialect::PauseAfterGreeting(TDialectHost &AHost) {
  bool Read = false;
  uint64_t Idle = 0;
  uint64_t Own = 0;
  const uint64_t Silence = AHost.NoOutputTimeOut();
  AHost.WatchEngine(TDialectHost::TimeOutCeiling * Silence, [&](const TEngineTimeStep &AStep) {
    if (Read)
      Own += AStep.Own;
    else
      Idle += AStep.Idle;
    Read = Read || AHost.UnreadInput() == 0;
    // An engine that sleeps without reading its input is the readiness
    // wait's to judge.
    return (Read && Own >= Nanoseconds(GreetingPause)) || Idle > Nanoseconds(Silence);
  });
}

bool TWinBoardDialect::Note(const TEngineMessage &AMessage) {
  if (!std::holds_alternative<TMoreTimeRequest>(AMessage))
    return false;
  const bool First = !FMoreTimeRequested;
  FMoreTimeRequested = true;
  return First;
}

// --- TWinBoardReaderInit -----------------------------------------------------

// feature <name>=<value> <name>="<value with blanks>" ...
void TWinBoardReaderInit::ParseLine(const std::string &AText, TParsedLine &AResult) {
  size_t Position = 1;
  if (ReadToken(AText, Position, ' ') != "feature")
    return;
  while (!PastEnd(AText, Position)) {
    const std::string Name = ReadToken(AText, Position, '=');
    const std::string Value = RemoveQuotes(ReadQuotedToken(AText, Position, ' ', '"'));
    ParseFeature(Name, Value, AResult);
  }
}

void TWinBoardReaderInit::ParseFeature(const std::string &AName, const std::string &AValue,
                                       TParsedLine &AResult) {
  if (AName == "done") {
    if (AValue == "1") {
      AResult.emplace_back(TParserSwitch{std::make_shared<TWinBoardParser>()});
      AResult.emplace_back(TEngineReady{});
    } else if (AValue == "0") {
      // The engine asks for as long as it needs until its done=1; GNU Chess
      // sends done=0 and then works for almost a second.
      AResult.emplace_back(TMoreTimeRequest{});
    }
  } else if (AName == "myname") {
    AResult.emplace_back(TEngineName{AValue});
  } else if (AName == "variants") {
    TEngineVariants Variants;
    size_t Position = 1;
    while (!PastEnd(AValue, Position))
      if (std::string Name = ReadToken(AValue, Position, ','); !Name.empty())
        Variants.Names.push_back(std::move(Name));
    AResult.emplace_back(std::move(Variants));
  } else if ((AName == "memory" || AName == "smp") && AValue == "1") {
    AResult.emplace_back(TEngineFeature{AName});
  } else if (AName == "option") {
    AResult.emplace_back(ParseOption(AValue));
  }
}

// <name> -<type> <value> [<min> <max>]
TEngineOption TWinBoardReaderInit::ParseOption(const std::string &AValue) {
  size_t Position = 1;
  const std::string Name = ReadUpTo(AValue, Position, " -");
  const std::string Type = ReadToken(AValue, Position, ' ');
  const size_t ValuesStart = Position;
  const std::string FirstValue = ReadToken(AValue, Position, ' ');

  std::unique_ptr<TCustomArgument> Argument;
  if (Type == "button") {
    Argument = std::make_unique<TButtonArgument>();
  } else if (Type == "check") {
    auto Switch = std::make_unique<TSwitchArgument>();
    Switch->SetDefaultValue(FirstValue != "0");
    Argument = std::move(Switch);
  } else if (Type == "combo") {
    auto Combo = std::make_unique<TComboArgument>();
    ReadComboChoices(PastEnd(AValue, ValuesStart) ? std::string() : AValue.substr(ValuesStart - 1),
                     *Combo);
    Argument = std::move(Combo);
  } else if (Type == "file") {
    auto FileName = std::make_unique<TFileNameArgument>();
    FileName->SetDefaultValue(FirstValue);
    Argument = std::move(FileName);
  } else if (Type == "path") {
    auto Directory = std::make_unique<TDirectoryArgument>();
    Directory->SetDefaultValue(FirstValue);
    Argument = std::move(Directory);
  } else if (Type == "slider" || Type == "spin") {
    auto Number = std::make_unique<TNumericalIntervalArgument>();
    Number->SetDefaultValue(StrToInt64(FirstValue));
    Number->NumericalInterval().SetMinimalValue(StrToInt64(ReadToken(AValue, Position, ' ')));
    Number->NumericalInterval().SetMaximalValue(StrToInt64(ReadToken(AValue, Position, ' ')));
    Argument = std::move(Number);
  } else if (Type == "string") {
    auto Text = std::make_unique<TStringArgument>();
    Text->SetDefaultValue(FirstValue);
    Argument = std::move(Text);
  } else {
    throw EParseError(
        "Parse:", {"button", "check", "combo", "file", "path", "slider", "spin", "string"}, Type);
  }
  Argument->SetShortcut(Name);
  Argument->SetDefault();
  return TEngineOption{std::move(Argument)};
}

// --- TWinBoardParser ---------------------------------------------------------

void TWinBoardParser::ParseLine(const std::string &AText, TParsedLine &AResult) {
  size_t Position = 1;
  while (!PastEnd(AText, Position)) {
    const char First = AText[Position - 1];
    if (First == '\r' || First == '\n') {
      ++Position;
      continue;
    }
    if (First == '#') {
      ReadUpTo(AText, Position, "\r");
      continue;
    }
    const std::string Word = ReadToken(AText, Position, ' ');
    if (Word == "offer") {
      ReadToken(AText, Position, ' ');
    } else if (Word == "move") {
      AResult.emplace_back(TBestMove{ReadToken(AText, Position, ' ')});
    } else if (!Word.empty() && IsDigit(Word.front())) {
      AResult.emplace_back(ParseThinking(Word, AText, Position));
    } else {
      AResult.emplace_back(TParseWarning{"Unknown command '" + Word + "'"});
      ReadToEndOfLine(AText, Position);
    }
  }
}

// <depth> <score> <time> <nodes> <pv>
TSearchInfo TWinBoardParser::ParseThinking(const std::string &ADepthWord, const std::string &AText,
                                           size_t &APosition) {
  TSearchInfo Result;
  size_t DepthPosition = 1;
  // Marks after the digits ("9." or "9&") are the engine's own notes.
  Result.Depth = ReadInteger(ADepthWord, DepthPosition);
  TSubtreeStatus Status;
  Status.Score = static_cast<int16_t>(ReadInteger(AText, APosition));
  ReadInteger(AText, APosition);
  Result.Nodes = static_cast<uint64_t>(ReadInt64(AText, APosition));
  SkipBlanks(AText, APosition);
  Result.Variation = TVariation{Status, SplitString(ReadToEndOfLine(AText, APosition), " ")};
  return Result;
}

} // namespace rw
