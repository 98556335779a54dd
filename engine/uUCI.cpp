// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uUCI.h"

#include "engine/uCommonEngine.h"
#include "engine/uEngineExceptions.h"
#include "options/uArgumentKinds.h"
#include "services/uText.h"

#include <memory>
#include <optional>
#include <variant>

namespace rw {

namespace {

// Speaks the UCI protocol in both directions: the writer turns positions, moves and limits into
// command lines, and two parsers turn engine lines into messages for the host. The dialect
// supplies the writer and the opening parser, which hands over to the search parser at "uciok".
// DoMove and SetPositionFromStringSpecific send nothing; Start sends the collected position and
// then the search command. Text positions count from 1, with 0 from FindFrom meaning not found,
// and the reading helpers advance the position they are given.
bool IsLineEnd(char AChar) {
  return AChar == '\r' || AChar == '\n';
}

// For "uci" the positions 1 to 3 are characters and 4 is past the end. Code that indexes the text
// with position - 1 has to ask this first.
bool PastEnd(const std::string &AText, size_t APosition) {
  return APosition > AText.size();
}

// "check ... default <word>": only "false" and "0" are off; anything else,
// the empty word included, is on.
std::unique_ptr<TCustomArgument> ReadCheckOption(const std::string &AText, size_t &APosition) {
  auto Result = std::make_unique<TSwitchArgument>();
  ReadUpTo(AText, APosition, "default");
  SkipBlanks(AText, APosition);
  const std::string Word = ReadToEndOfLine(AText, APosition);
  Result->SetDefaultValue(!(SameTextAscii(Word, "false") || Word == "0"));
  return Result;
}

// "spin default <n> min <n> max <n>", in any order, each optional.
std::unique_ptr<TCustomArgument> ReadSpinOption(const std::string &AText, size_t &APosition) {
  auto Result = std::make_unique<TNumericalIntervalArgument>();
  for (;;) {
    const std::string Word = ReadToken(AText, APosition, ' ');
    // An empty word ends the list, so an option without any values keeps the argument's initial
    // ones.
    if (Word.empty())
      break;
    if (Word == "default")
      Result->SetDefaultValue(StrToInt64(ReadToken(AText, APosition, ' ')));
    else if (Word == "min")
      Result->NumericalInterval().SetMinimalValue(StrToInt64(ReadToken(AText, APosition, ' ')));
    else if (Word == "max")
      Result->NumericalInterval().SetMaximalValue(StrToInt64(ReadToken(AText, APosition, ' ')));
    else
      throw EParseError("Parse:", {"default", "max", "min"}, Word);
  }
  return Result;
}

// "string default <rest of line>", kept as written: "<empty>" is text too.
std::unique_ptr<TCustomArgument> ReadStringOption(const std::string &AText, size_t &APosition) {
  auto Result = std::make_unique<TStringArgument>();
  ReadUpTo(AText, APosition, "default");
  SkipBlanks(AText, APosition);
  Result->SetDefaultValue(ReadToEndOfLine(AText, APosition));
  return Result;
}

} // namespace

std::string LevelManagerToUCIString(const TLevelManager &ALevelManager) {
  // The infinite flag wins over an installed level, and having no level also means a search
  // without limit. A depth level of 12 gives "depth 12".
  if (ALevelManager.InfiniteAnalysis() || ALevelManager.MyLevel() == nullptr)
    return "infinite";
  if (const auto *Depth = dynamic_cast<const TMaximalDepthLevel *>(ALevelManager.MyLevel()))
    return "depth " + std::to_string(Depth->Value());
  // Start builds this text after sending the position, so for another kind of level the position
  // goes out but no "go" follows.
  throw ENotSupportedException("Level not supported.");
}

// --- TUCIWriter --------------------------------------------------------------

void TUCIWriter::SetPositionFromStringSpecific(const std::string &AString, int & /*ASideToMove*/) {
  Engine()->AnalysisInfo().SetStartPosition(AString);
  // The collected moves belong to the former position and would be replayed from the new one if
  // they stayed.
  FMoves.clear();
}

void TUCIWriter::DoMove(const std::string &AMove) {
  // Each move carries its own trailing blank, so the list can be appended to a command as it is.
  FMoves += AMove + ' ';
}

void TUCIWriter::NewGame() {
  // An empty start position is what SendPosition writes as "startpos".
  Engine()->AnalysisInfo().SetStartPosition({});
  FMoves.clear();
  SendCommand("ucinewgame");
  SendCommand("position startpos");
}

void TUCIWriter::SetStartPos() {
  Engine()->AnalysisInfo().SetStartPosition({});
  FMoves.clear();
  SendCommand("position startpos");
}

void TUCIWriter::IsReady() {
  SendCommand("isready");
}

// position [startpos | fen <fen>] [moves <m1> <m2> ... ]
void TUCIWriter::SendPosition() {
  const std::string StartPosition = Engine()->AnalysisInfo().StartPosition();
  std::string Command = "position ";
  Command += StartPosition.empty() ? "startpos" : "fen " + StartPosition;
  // The word "moves" is left out when there are none. After e2e4 and e7e5 from the initial
  // position the command is "position startpos moves e2e4 e7e5 ".
  if (!FMoves.empty())
    Command += " moves " + FMoves;
  SendCommand(Command);
}

// go [infinite | depth <n>] [searchmoves <m1> <m2> ... ]
void TUCIWriter::Start() {
  // The whole position goes out before each search, so the moves collected since the last one
  // reach the engine here.
  SendPosition();
  std::string Command = "go " + LevelManagerToUCIString(Engine()->LevelManager());
  if (!Engine()->RootMoves().AcceptAll())
    Command += " searchmoves " + Engine()->RootMoves().GetIncludedMoves();
  SendCommand(Command);
}

void TUCIWriter::Stop() {
  SendCommand("stop");
}

// --- TUCIDialect -------------------------------------------------------------

std::unique_ptr<TCustomWriter> TUCIDialect::MakeWriter() const {
  return std::make_unique<TUCIWriter>();
}

std::shared_ptr<TCustomParser> TUCIDialect::MakeInitParser() const {
  return std::make_shared<TUCIReaderInit>();
}

void TUCIDialect::Greet(TDialectHost &AHost, TCustomWriter &AWriter) {
  AHost.SendCommand("uci");
  // Sent right behind "uci" without waiting for "uciok", so the two answers may arrive in either
  // order.
  AWriter.IsReady();
}

bool TUCIDialect::Note(const TEngineMessage &AMessage) {
  if (!std::holds_alternative<TReadyOk>(AMessage))
    return false;
  // The flag is read before it is cleared, so one awaited "readyok" gives true and a further one
  // gives false until the flag is set again. Other messages leave it untouched.
  const bool Awaited = FReadyOkPending;
  FReadyOkPending = false;
  return Awaited;
}

// --- TUCIReaderInit ----------------------------------------------------------

// id name <name> | id author <author> | option ... | uciok
void TUCIReaderInit::ParseLine(const std::string &AText, TParsedLine &AResult) {
  size_t Position = 1;
  const std::string Word = ReadToken(AText, Position, ' ');
  if (Word == "uciok") {
    // The switch stands before the ready message, so a host applying them in order has the search
    // parser in place by the time the engine counts as ready.
    AResult.emplace_back(TParserSwitch{std::make_shared<TUCIParser>()});
    AResult.emplace_back(TEngineReady{});
  } else if (Word == "readyok") {
    // An engine may answer "isready" before it has finished with "uci".
    AResult.emplace_back(TReadyOk{});
  } else if (Word == "id") {
    const std::string Kind = ReadToken(AText, Position, ' ');
    if (Kind == "name")
      AResult.emplace_back(TEngineName{ReadToEndOfLine(AText, Position)});
    else if (Kind == "author")
      AResult.emplace_back(TEngineAuthor{ReadToEndOfLine(AText, Position)});
  } else if (Word == "option") {
    // substr throws when its start lies beyond the text, so a bare "option" is passed on as an
    // empty string and fails in ParseOption on its missing type.
    AResult.emplace_back(
        ParseOption(PastEnd(AText, Position) ? std::string() : AText.substr(Position - 1)));
  }
}

// [name] <name> type <button|check|combo|spin|string> [default <x>] ...
TEngineOption TUCIReaderInit::ParseOption(const std::string &AText) {
  size_t Position = 1;
  ReadUpTo(AText, Position, "name");
  SkipBlanks(AText, Position);
  // Reading up to " type" instead of to the next blank keeps names of several words whole, such as
  // "Clear Hash".
  const std::string Name = ReadUpTo(AText, Position, " type");
  SkipBlanks(AText, Position);
  // Lower-casing lets "Spin" pass as "spin"; the keywords after the type are compared as written.
  const std::string Type = LowerCaseAscii(ReadToken(AText, Position, ' '));

  std::unique_ptr<TCustomArgument> Argument;
  if (Type == "button") {
    Argument = std::make_unique<TButtonArgument>();
  } else if (Type == "check") {
    Argument = ReadCheckOption(AText, Position);
  } else if (Type == "combo") {
    auto Combo = std::make_unique<TComboArgument>();
    // The shortcut names the option in the combo's own parse error.
    Combo->SetShortcut(Name);
    std::string DefaultText;
    while (!PastEnd(AText, Position)) {
      const std::string Word = ReadToken(AText, Position, ' ');
      if (Word == "default")
        DefaultText = ReadComboValue(AText, Position);
      else if (Word == "var")
        Combo->AddCaption(ReadComboValue(AText, Position));
      else
        throw EParseError("Parse:", {"default", "var"}, Word);
    }
    // The default may come before the "var" entries it refers to, so it is kept as text and looked
    // up only after all captions are added. If "default" occurs twice, the last one counts.
    Combo->SetValueFromString(DefaultText);
    Combo->SetDefaultValue(Combo->Value());
    Argument = std::move(Combo);
  } else if (Type == "spin") {
    Argument = ReadSpinOption(AText, Position);
  } else if (Type == "string") {
    Argument = ReadStringOption(AText, Position);
  } else {
    throw EParseError("Parse:", {"button", "check", "combo", "spin", "string"}, Type);
  }
  Argument->SetShortcut(Name);
  // Needs the default value set by the branches above, and makes it the option's current value.
  Argument->SetDefault();
  return TEngineOption{std::move(Argument)};
}

// A combo value runs up to the next " var" or " default", whichever comes
// first; the position then stands on that word.
std::string TUCIReaderInit::ReadComboValue(const std::string &AText, size_t &APosition) {
  // The leading blank keeps a value such as "Bolivar" from being cut at its own "var".
  const size_t Var = FindFrom(" var", AText, APosition);
  const size_t Default = FindFrom(" default", AText, APosition);
  size_t Marker = 0;
  if (Var != 0 && Default != 0)
    Marker = std::min(Var, Default);
  else
    Marker = Var != 0 ? Var : Default;
  // With no further marker the value is the rest of the text, and the position moves past the end,
  // which stops the caller's loop.
  if (Marker == 0) {
    std::string Result = PastEnd(AText, APosition) ? std::string() : AText.substr(APosition - 1);
    APosition = AText.size() + 1;
    return Result;
  }
  // In "default Normal var Solid" with the position at 9, the marker is the blank at 15. The 7
  // characters "Normal " are taken and trimmed, and the position becomes 16, the "v" of "var".
  std::string Result = TrimBlanks(AText.substr(APosition - 1, Marker - APosition + 1));
  APosition = Marker + 1;
  return Result;
}

// --- TUCIParser --------------------------------------------------------------

void TUCIParser::ParseLine(const std::string &AText, TParsedLine &AResult) {
  size_t Position = 1;
  while (!PastEnd(AText, Position)) {
    // Line ends are stepped over one at a time, so they never become part of a command word.
    if (IsLineEnd(AText[Position - 1])) {
      ++Position;
      continue;
    }
    const std::string Word = ReadToken(AText, Position, ' ');
    if (Word == "readyok") {
      AResult.emplace_back(TReadyOk{});
    } else if (Word == "ponder" || Word == "Nodes") {
      // Nothing to record.
    } else if (Word == "Experimental" || Word == "EgbbProbe") {
      // Banner lines of some engines (egbb probing, experimental builds).
      ReadUpTo(AText, Position, "\r");
    } else if (Word == "bestmove") {
      // bestmove <move> [ponder <move>]
      AResult.emplace_back(TBestMove{ReadToken(AText, Position, ' ')});
      // The ponder move is read and dropped. Left in place, the "e7e5" of "bestmove e2e4 ponder
      // e7e5" would be reported as an unknown command.
      if (ReadToken(AText, Position, ' ') == "ponder")
        ReadToken(AText, Position, ' ');
    } else if (Word == "info") {
      // Parsed before it is added, so warnings from inside the line stand ahead of its search info
      // in the result.
      TSearchInfo Info = ParseInfo(AText, Position, AResult);
      AResult.emplace_back(std::move(Info));
    } else {
      AResult.emplace_back(TParseWarning{"Unknown command '" + Word + "'"});
    }
  }
}

// info [depth <n>] [seldepth <n>] [score cp|mate <n> [lowerbound|upperbound]]
//      [nodes <n>] [hashfull <n>] ... [pv <move> ...]
TSearchInfo TUCIParser::ParseInfo(const std::string &AText, size_t &APosition,
                                  TParsedLine &AResult) {
  TSearchInfo Result;
  Result.DepthLast = true;
  // Collects score and bound until "pv" copies them into the variation. A line without "pv"
  // therefore reports no score.
  TSubtreeStatus Status;
  while (!PastEnd(AText, APosition) && !IsLineEnd(AText[APosition - 1])) {
    const std::string Word = ReadToken(AText, APosition, ' ');
    // An empty word is passed over instead of being reported as unknown.
    if (Word.empty())
      continue;
    if (Word == "depth") {
      Result.Depth = ReadInteger(AText, APosition);
    } else if (Word == "seldepth") {
      Result.SelDepth = ReadInteger(AText, APosition);
    } else if (Word == "score") {
      const std::string Kind = ReadToken(AText, APosition, ' ');
      if (Kind == "cp") {
        Status.Score = static_cast<int16_t>(ReadInteger(AText, APosition));
      } else if (Kind == "mate") {
        const int32_t Moves = ReadInteger(AText, APosition);
        // Mates sit at the ends of the 16-bit range, nearer ones further out: "mate 3" gives
        // 32764, "mate 5" gives 32762 and "mate -3" gives -32764.
        Status.Score = static_cast<int16_t>(Moves >= 0 ? 32767 - Moves : -32767 - Moves);
      }
      // Each score starts as exact, and a bound word after it overrides that: "score cp 20
      // lowerbound" ends as 20 with sbLower.
      Status.ScoreBound = TScoreBound::sbExact;
    } else if (Word == "upperbound") {
      Status.ScoreBound = TScoreBound::sbUpper;
    } else if (Word == "lowerbound") {
      Status.ScoreBound = TScoreBound::sbLower;
    } else if (Word == "time" || Word == "cpuload" || Word == "tbhits" ||
               Word == "currmovenumber" || Word == "multipv") {
      // The number is read only to get past it; otherwise the 15 of "time 15" would come up as an
      // unknown word.
      ReadInteger(AText, APosition);
    } else if (Word == "nodes") {
      // Read as 64 bits because node counts of long searches exceed the 32-bit range.
      Result.Nodes = static_cast<uint64_t>(ReadInt64(AText, APosition));
    } else if (Word == "nps") {
      ReadInt64(AText, APosition);
    } else if (Word == "hashfull") {
      Result.HashFull = static_cast<uint32_t>(ReadInteger(AText, APosition));
    } else if (Word == "currmove") {
      ReadToken(AText, APosition, ' ');
    } else if (Word == "refutation" || Word == "currline" || Word == "string") {
      // Free text may contain words such as "depth", so the rest of the line is consumed and the
      // loop ends.
      ReadToEndOfLine(AText, APosition);
      break;
    } else if (Word == "pv") {
      // Everything after "pv" is taken as moves, so values meant for this result have to come
      // before it. "score cp 20 pv e2e4 e7e5" gives two moves with the score 20.
      Result.Variation = TVariation{Status, SplitString(ReadToEndOfLine(AText, APosition), " ")};
      break;
    } else {
      // Parsing goes on with the next word, so an unknown key with a number, as in "foo 7", gives
      // two warnings while known keys behind it are still read.
      AResult.emplace_back(TParseWarning{"Unknown info '" + Word + "'"});
    }
  }
  return Result;
}

} // namespace rw
