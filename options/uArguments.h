// SPDX-License-Identifier: GPL-3.0-or-later
// An ordered list of arguments: parses a command line into them, finds them
// by name, checks required and dependent ones and describes itself as a table.
#pragma once

#include "options/uArgumentKinds.h"
#include "options/uCustomArgument.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

// One "-name value" of a command line; the value is empty when none follows.
struct TCommandLinePair {
  std::string Name;
  std::string Value;
  bool operator==(const TCommandLinePair &) const = default;
};

struct TCommandLine {
  std::string ProgramPath;
  std::vector<TCommandLinePair> Pairs;
};

// Splits a command line into the program path and (name, value) pairs. A name
// follows "-" or "/" and ends at a blank or a colon (-x:5 is -x 5); a value
// ends at a blank; double quotes hold blanks, and \" inside them is a quote.
// A quote left open runs to the end of the line.
TCommandLine SplitCommandLine(std::string_view ACommandLine);
// Items joined by blanks into one command line; an item that holds blanks
// goes in double quotes, with \" for a quote inside.
std::string JoinCommandLine(const std::vector<std::string> &AItems);
// The process's own command line, from /proc/self/cmdline.
std::string ProcessCommandLine();

class TArguments {
public:
  TArguments() = default;
  virtual ~TArguments() = default;
  TArguments(const TArguments &) = delete;
  TArguments &operator=(const TArguments &) = delete;

  // Whether an argument added later by pointer becomes the list's to free.
  // Arguments handed over as unique_ptr are always the list's. Changing the
  // flag does not change who owns the arguments already in the list.
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool AValue) { FOwnsObjects = AValue; }

  int DefinedCount() const { return static_cast<int>(FItems.size()); }
  // Arguments given on the command line; counting does not mark them used.
  int ExistsCount() const;
  int RequiredArgumentCount() const;

  void Add(TCustomArgument *AArgument);
  template <class T> T &Add(std::unique_ptr<T> AArgument) {
    T &Result = *AArgument;
    AddOwned(std::move(AArgument));
    return Result;
  }
  // Raises EArgumentException for an index outside the list.
  TCustomArgument &Get(int AIndex) const;
  // The first argument whose name equals AName ignoring ASCII letter case.
  TCustomArgument *FindByString(const std::string &AName) const;
  // Every argument back to not given and not used; values stay.
  void Clear();
  // Empties the list, freeing the arguments it owns.
  void DeleteAll();

  // Sets Exists and the value of each argument named on the command line.
  // An unknown name raises EArgumentException; the pairs before it stay applied.
  virtual void Parse(const std::string &ACommandLine);
  void Parse() { Parse(ProcessCommandLine()); }

  // One line per missing argument that another one requires.
  std::string Check() const;
  std::string ShowRequired() const;
  std::string ShowUnused() const;
  // Reports ShowUnused, when not empty, as a warning to the log and the user.
  void WriteUnused() const;
  // The help table: parameter with syntax, description, required.
  void WriteToCommonOutput() const;
  // Parameter and value of every argument.
  void WriteValuesToCommonOutput() const;

private:
  void AddOwned(std::unique_ptr<TCustomArgument> AArgument);

  std::vector<TCustomArgument *> FItems;
  std::vector<std::unique_ptr<TCustomArgument>> FOwned;
  bool FOwnsObjects = false;
};

// The program's own switches: a list that starts with the help switch "h".
class TDefaultArguments : public TArguments {
public:
  TDefaultArguments();

  TSwitchArgument &HelpArgunment() const { return *FHelpArgument; }

  using TArguments::Parse;
  // Also shows the help table when "-h" was given, or when nothing was
  // given although something is required.
  void Parse(const std::string &ACommandLine) override;

private:
  std::unique_ptr<TSwitchArgument> FHelpArgument;
};

} // namespace rw
