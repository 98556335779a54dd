#include "engine/uWinBoard.h"

#include "engine/uEngineExceptions.h"
#include "engine/uUCI.h"
#include "options/uArgumentKinds.h"
#include "services/uLog.h"
#include "services/uText.h"

#include <memory>
#include <vector>

namespace rw {

namespace {

bool PastEnd(const std::string &AText, size_t APosition) {
  return APosition > AText.size();
}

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
  } else {
    SendCommand("?");
  }
}

// --- TWinBoardReaderInit -----------------------------------------------------

// feature <name>=<value> <name>="<value with blanks>" ...
void TWinBoardReaderInit::Parse(const std::string &AText) {
  size_t Position = 1;
  if (ReadToken(AText, Position, ' ') != "feature")
    return;
  while (!PastEnd(AText, Position)) {
    const std::string Name = ReadToken(AText, Position, '=');
    const std::string Value = RemoveQuotes(ReadQuotedToken(AText, Position, ' ', '"'));
    ParseFeature(Name, Value);
  }
}

void TWinBoardReaderInit::ParseFeature(const std::string &AName, const std::string &AValue) {
  if (AName == "done") {
    if (AValue == "1") {
      // The successor first: a caller released by readiness must not meet
      // this parser still reading.
      Engine()->SetParser(std::make_shared<TWinBoardParser>(Engine()));
      Engine()->SetIsReady(true);
    } else if (AValue == "0") {
      // The engine asks for as long as it needs until its done=1; GNU Chess
      // sends done=0 and then works for almost a second.
      Engine()->RequestMoreTime();
    }
  } else if (AName == "myname") {
    Engine()->SetTitle(AValue);
  } else if (AName == "variants") {
    // UCI engines announce variants as this combo too, so both dialects are
    // read back from one option. No default is chosen.
    auto Variants = std::make_unique<TComboArgument>("UCI_Variant");
    size_t Position = 1;
    while (!PastEnd(AValue, Position))
      Variants->AddCaption(ReadToken(AValue, Position, ','));
    auto Guard = Engine()->Lock();
    Engine()->Options()->Add(std::move(Variants));
  } else if (AName == "option") {
    ParseOption(AValue);
  }
}

// <name> -<type> <value> [<min> <max>]
void TWinBoardReaderInit::ParseOption(const std::string &AValue) {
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
  auto Guard = Engine()->Lock();
  Engine()->Options()->Add(std::move(Argument));
}

// --- TWinBoardParser ---------------------------------------------------------

void TWinBoardParser::Parse(const std::string &AText) {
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
      Engine()->AnalysisInfo().SetBestMove(ReadToken(AText, Position, ' '));
      // Only now: the stopped clock releases the waiting caller.
      Engine()->AnalysisInfo().StopClock();
    } else if (!Word.empty() && IsDigit(Word.front())) {
      ParseThinking(Word, AText, Position);
    } else {
      LogMessage("Unknown command '" + Word + "'", TMessageLevel::mlWarning);
      ReadToEndOfLine(AText, Position);
    }
  }
}

// <depth> <score> <time> <nodes> <pv>
void TWinBoardParser::ParseThinking(const std::string &ADepthWord, const std::string &AText,
                                    size_t &APosition) {
  TAnalysisInfo &Info = Engine()->AnalysisInfo();
  TSubtreeStatus Status;
  size_t DepthPosition = 1;
  // Marks after the digits ("9." or "9&") are the engine's own notes.
  Info.SetDepth(ReadInteger(ADepthWord, DepthPosition));
  Status.Score = static_cast<int16_t>(ReadInteger(AText, APosition));
  ReadInteger(AText, APosition);
  Info.SetNodes(static_cast<uint64_t>(ReadInt64(AText, APosition)));
  SkipBlanks(AText, APosition);
  Info.AddAnalysis(Status, SplitString(ReadToEndOfLine(AText, APosition), " "));
}

// --- TAutodetectEngineProtocol -----------------------------------------------

void TAutodetectEngineProtocol::Parse(const std::string &AText) {
  std::shared_ptr<TCustomParser> Successor;
  if (StartsWithAt("option", AText, 1) || StartsWithAt("id", AText, 1) || AText == "uciok")
    Successor = std::make_shared<TUCIReaderInit>(Engine());
  else if (StartsWithAt("feature", AText, 1))
    Successor = std::make_shared<TWinBoardReaderInit>(Engine());
  if (!Successor)
    return;
  Engine()->SetParser(Successor);
  // Our own reference keeps the successor alive even if this very line
  // makes it hand over in turn.
  Successor->Parse(AText);
}

} // namespace rw
