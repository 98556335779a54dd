// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArguments.h"

#include "services/uExceptions.h"
#include "services/uLog.h"
#include "services/uMessageLevel.h"
#include "services/uOutputInfo.h"
#include "services/uText.h"

#include <algorithm>
#include <fstream>

namespace rw {

namespace {

// Text up to the next double quote that no backslash escapes, with those
// backslashes removed. APosition starts after the opening quote and ends
// after the closing one, or at the end when the quote is never closed.
std::string ReadQuoted(std::string_view AText, size_t &APosition) {
  std::string Result;
  while (APosition < AText.size()) {
    const size_t Quote = AText.find('"', APosition);
    if (Quote == std::string_view::npos)
      break;
    // Only the character just before the quote decides. For a\"b" the first pass appends a and a
    // bare quote, the second appends b and stops, giving a"b. The Quote > APosition test keeps the
    // length Quote - 1 - APosition from wrapping below zero when the quote is the very next
    // character.
    if (Quote > APosition && AText[Quote - 1] == '\\') {
      Result.append(AText.substr(APosition, Quote - 1 - APosition));
      Result += '"';
      APosition = Quote + 1;
      continue;
    }
    Result.append(AText.substr(APosition, Quote - APosition));
    APosition = Quote + 1;
    return Result;
  }
  // substr throws when its start lies beyond the end, hence the min.
  Result.append(AText.substr(std::min(APosition, AText.size())));
  APosition = AText.size();
  return Result;
}

// Text up to, not including, the first of ADelimiters; APosition moves past it.
std::string ReadUntil(std::string_view AText, size_t &APosition, std::string_view ADelimiters) {
  size_t End = AText.find_first_of(ADelimiters, APosition);
  if (End == std::string_view::npos)
    End = AText.size();
  std::string Result(AText.substr(APosition, End - APosition));
  // Without a delimiter this lands one past the size, so callers must test the position with <
  // before reading again.
  APosition = End + 1;
  return Result;
}

} // namespace

// Cuts a command line into the program path and name/value pairs. In "prog -depth 5 -h" the dash
// announces a name, depth opens a pair, 5 fills its value, and the next dash starts h, whose value
// stays empty. Blank input gives an empty result.
TCommandLine SplitCommandLine(std::string_view ACommandLine) {
  TCommandLine Result;
  size_t Position = ACommandLine.find_first_not_of(" \t");
  if (Position == std::string_view::npos)
    return Result;
  if (ACommandLine[Position] == '"') {
    ++Position;
    Result.ProgramPath = ReadQuoted(ACommandLine, Position);
  } else {
    Result.ProgramPath = ReadUntil(ACommandLine, Position, " ");
  }

  bool NameNext = true;
  while (Position < ACommandLine.size()) {
    const char C = ACommandLine[Position];
    std::string Token;
    // At the start of a token either character forces a name, even where a value was due, so a
    // value beginning with one must be quoted: -depth "-5". Repeated dashes are skipped the same
    // way.
    if (C == '-' || C == '/') {
      NameNext = true;
      ++Position;
      continue;
    }
    if (C == ' ') {
      ++Position;
      continue;
    }
    if (C == '"') {
      ++Position;
      Token = ReadQuoted(ACommandLine, Position);
    } else {
      // A colon ends names but not values, so "-time:1:30" gives the name time and the value 1:30.
      Token = ReadUntil(ACommandLine, Position, NameNext ? " :" : " ");
    }
    if (NameNext || Result.Pairs.empty()) {
      Result.Pairs.push_back({std::move(Token), {}});
      NameNext = false;
    } else {
      Result.Pairs.back().Value = std::move(Token);
      // A pair holds one value, so the next bare word opens a new pair: "a 1 b 2" gives a=1 and
      // b=2.
      NameNext = true;
    }
  }
  return Result;
}

std::string JoinCommandLine(const std::vector<std::string> &AItems) {
  std::string Result;
  for (size_t I = 0; I < AItems.size(); ++I) {
    if (I > 0)
      Result += ' ';
    const std::string &Item = AItems[I];
    if (Item.find_first_of(" \t") == std::string::npos) {
      Result += Item;
      continue;
    }
    Result += '"';
    for (char C : Item) {
      // Matches ReadQuoted, which drops the backslash again when the joined line is split.
      if (C == '"')
        Result += '\\';
      Result += C;
    }
    Result += '"';
  }
  return Result;
}

std::string ProcessCommandLine() {
  // Linux ends each program argument in this file with a zero byte, which is why getline splits on
  // it. If the file cannot be opened, the result is an empty string.
  std::ifstream File("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> Items;
  for (std::string Item; std::getline(File, Item, '\0');)
    Items.push_back(Item);
  return JoinCommandLine(Items);
}

int TArguments::ExistsCount() const {
  return static_cast<int>(
      std::count_if(FItems.begin(), FItems.end(), [](const auto *A) { return A->ExistsNoUsed(); }));
}

int TArguments::RequiredArgumentCount() const {
  return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [](const auto *A) {
    return A->RequireCheck() == TRequireCheck::rcRequired;
  }));
}

void TArguments::Add(TCustomArgument *AArgument) {
  if (AArgument == nullptr)
    throw EArgumentException("Argument must not be null.");
  // A second unique_ptr to the same object would delete it twice, so an argument added again is
  // listed again but not owned again. Without FOwnsObjects the caller must keep it alive while it
  // is listed.
  const bool AlreadyOwned = std::any_of(
      FOwned.begin(), FOwned.end(), [&](const auto &Owned) { return Owned.get() == AArgument; });
  if (FOwnsObjects && !AlreadyOwned)
    FOwned.emplace_back(AArgument);
  FItems.push_back(AArgument);
}

void TArguments::AddOwned(std::unique_ptr<TCustomArgument> AArgument) {
  if (AArgument == nullptr)
    throw EArgumentException("Argument must not be null.");
  // The raw pointer must be taken before the move empties AArgument.
  FItems.push_back(AArgument.get());
  FOwned.push_back(std::move(AArgument));
}

TCustomArgument &TArguments::Get(int AIndex) const {
  if (AIndex < 0 || AIndex >= DefinedCount())
    throw EArgumentException("List index out of bounds (" + std::to_string(AIndex) + ").");
  return *FItems[static_cast<size_t>(AIndex)];
}

TCustomArgument *TArguments::FindByString(const std::string &AName) const {
  for (TCustomArgument *Argument : FItems)
    if (SameTextAscii(Argument->Shortcut(), AName))
      return Argument;
  return nullptr;
}

void TArguments::Clear() {
  // Resets only the two flags; the arguments stay listed and keep their values.
  for (TCustomArgument *Argument : FItems) {
    Argument->SetExists(false);
    Argument->SetUsed(false);
  }
}

void TArguments::DeleteAll() {
  // The list goes first so that it never holds pointers to destroyed arguments.
  FItems.clear();
  FOwned.clear();
}

void TArguments::Parse(const std::string &ACommandLine) {
  // Pairs apply in order, so a repeated name ends with its last value, and an error leaves the
  // earlier arguments already set. Flags from a previous Parse remain unless Clear is called
  // first.
  for (const TCommandLinePair &Pair : SplitCommandLine(ACommandLine).Pairs) {
    TCustomArgument *Argument = FindByString(Pair.Name);
    if (Argument == nullptr)
      throw EArgumentException("Unknown command line argument " + QuotedStr(Pair.Name) + ".");
    // Set before the value is parsed, so an argument whose text is rejected still counts as given.
    Argument->SetExists(true);
    Argument->SetValueFromString(Pair.Value);
  }
}

std::string TArguments::Check() const {
  std::string Result;
  for (const TCustomArgument *Argument : FItems)
    Result += Argument->Check();
  return Result;
}

std::string TArguments::ShowRequired() const {
  std::string Result;
  for (const TCustomArgument *Argument : FItems)
    if (Argument->RequiredNotFound())
      Result += "\n  Argument \"" + Argument->Shortcut() + "\" required";
  return Result;
}

std::string TArguments::ShowUnused() const {
  std::string Result;
  for (const TCustomArgument *Argument : FItems)
    if (!Argument->Used() && Argument->RequireCheck() == TRequireCheck::rcRequired)
      Result +=
          "\n  Argument '" + Argument->Shortcut() + "' from command line is not used in program";
  return Result;
}

void TArguments::WriteUnused() const {
  const std::string Unused = ShowUnused();
  if (Unused.empty())
    return;
  OutputMessage(TMessageLevel::mlWarning, Unused);
}

void TArguments::WriteToCommonOutput() const {
  IOutputInfo *Output = CommonOutput();
  if (Output == nullptr)
    return;
  std::vector<std::vector<std::string>> Rows{{"Parameter", "Description", "Required"}};
  for (const TCustomArgument *Argument : FItems)
    Rows.push_back({Argument->GetArgumentShortcutAndSyntax(), Argument->Description(),
                    Argument->GetRequired() + Argument->GetRequireList()});
  Output->OutputTable(Rows);
}

void TArguments::WriteValuesToCommonOutput() const {
  IOutputInfo *Output = CommonOutput();
  if (Output == nullptr)
    return;
  std::vector<std::vector<std::string>> Rows{{"Parameter", "Value"}};
  // For numbers, strings and times GetValueAsString goes through Value() and marks them used, so a
  // later ShowUnused no longer lists them.
  for (const TCustomArgument *Argument : FItems)
    Rows.push_back({Argument->Shortcut(), Argument->GetValueAsString()});
  Output->OutputTable(Rows);
}

TDefaultArguments::TDefaultArguments()
    : FHelpArgument(std::make_unique<TSwitchArgument>("h", "Display this help.")) {
  // In FindByString the first match wins, so an argument named h or H added later is not reached
  // by name.
  Add(FHelpArgument.get());
}

void TDefaultArguments::Parse(const std::string &ACommandLine) {
  TArguments::Parse(ACommandLine);
  const bool Help = FHelpArgument->Exists();
  // The table appears when h was given, whatever its value, or when nothing was given although
  // something is required. An error thrown by the base Parse skips it.
  if ((Help || (ExistsCount() == 0 && RequiredArgumentCount() > 0)) && CommonOutput() != nullptr)
    WriteToCommonOutput();
}

} // namespace rw
