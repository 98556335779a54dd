// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uMatchExport.h"

#include "platform/uPath.h"
#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uFile.h"
#include "services/uFolder.h"
#include "services/uText.h"
#include "services/uWine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace rw {

namespace {

using TJson = nlohmann::ordered_json;

// The variants Cute Chess plays, by its own names.
constexpr std::string_view CuteChessVariants[] = {"3check",
                                                  "5check",
                                                  "ai-wok",
                                                  "almost",
                                                  "amazon",
                                                  "andernach",
                                                  "antiandernach",
                                                  "antichess",
                                                  "asean",
                                                  "atomic",
                                                  "berolina",
                                                  "cambodian",
                                                  "capablanca",
                                                  "caparandom",
                                                  "cfour",
                                                  "chancellor",
                                                  "changeover",
                                                  "checkless",
                                                  "chessgi",
                                                  "chigorin",
                                                  "circulargryphon",
                                                  "codrus",
                                                  "coregal",
                                                  "courier",
                                                  "crazyhouse",
                                                  "displacedgrid",
                                                  "dobutsu",
                                                  "embassy",
                                                  "euroshogi",
                                                  "extinction",
                                                  "kinglet",
                                                  "fischerandom",
                                                  "giveaway",
                                                  "gomokufreestyle",
                                                  "gomoku",
                                                  "gothic",
                                                  "grand",
                                                  "grid",
                                                  "gridolina",
                                                  "gryphon",
                                                  "gustav3",
                                                  "hoppelpoppel",
                                                  "horde",
                                                  "janus",
                                                  "jesonmor",
                                                  "judkins",
                                                  "kingofthehill",
                                                  "knightmate",
                                                  "knightrelay",
                                                  "loop",
                                                  "losalamos",
                                                  "losers",
                                                  "makruk",
                                                  "minishogi",
                                                  "modern",
                                                  "newzealand",
                                                  "placement",
                                                  "pocketknight",
                                                  "racingkings",
                                                  "rifle",
                                                  "seirawan",
                                                  "shatranj",
                                                  "shogi",
                                                  "shoot",
                                                  "simplifiedgryphon",
                                                  "sittuyin",
                                                  "slippedgrid",
                                                  "standard",
                                                  "suicide",
                                                  "superandernach",
                                                  "threekings",
                                                  "tictactoe",
                                                  "twokings",
                                                  "twokingssymmetric"};

// Names engines use for a variant Cute Chess calls otherwise.
constexpr std::pair<std::string_view, std::string_view> VariantAliases[] = {
    {"normal", "standard"},
    {"chess", "standard"},
    {"fide_chess", "standard"},
    {"fide", "standard"},
    {"fischerrandom", "fischerandom"},
    {"chess960", "fischerandom"},
    {"frc", "fischerandom"},
    {"threecheck", "3check"},
    {"fivecheck", "5check"},
    {"koth", "kingofthehill"},
    {"zh", "crazyhouse"},
    {"capablancarandom", "caparandom"},
    {"caparandom", "caparandom"},
    {"king-of-the-hill", "kingofthehill"},
    {"los-alamos", "losalamos"}};

// A variant as Cute Chess names it; "" for one it does not play. A name
// of the XBoard protocol with a board size ("8x8+0_fairy") is the variant
// on another board, which Cute Chess has no name for.
std::string CuteChessVariant(std::string AName) {
  // The tables below are in lower case, so the name is lowered first and engines may write it in
  // any case. The lambda takes an unsigned char because std::tolower is undefined for negative
  // values, which bytes above 127 would be in a signed char.
  std::transform(AName.begin(), AName.end(), AName.begin(),
                 [](unsigned char C) { return char(std::tolower(C)); });
  // Both tables are matched on the whole name. "Chess960" becomes "chess960" here and leaves as
  // "fischerandom"; "Atomic" finds no alias and is matched in the second table as "atomic".
  for (const auto &[Alias, Name] : VariantAliases)
    if (AName == Alias)
      return std::string(Name);
  for (std::string_view Name : CuteChessVariants)
    if (AName == Name)
      return AName;
  return {};
}

// AUci: the engine is run in UCI, which always plays standard chess; an
// XBoard engine plays only what its list names. What Cute Chess does not
// know is left out, and said.
std::vector<std::string> VariantsOf(const TEngine &AEngine, bool AUci, const std::string &AName,
                                    std::vector<std::string> &AWarnings) {
  // Keeps the engine's order and drops repeats after translation: "normal" and "chess" both become
  // "standard", which is listed once. A UCI engine listing "chess960" gives {"standard",
  // "fischerandom"}; an XBoard engine listing only "atomic" gives {"atomic"}, without standard
  // chess.
  std::vector<std::string> Result;
  if (AUci)
    Result.push_back("standard");
  // Collected in the engine's own spelling, so that one warning can name them all instead of one
  // warning for each variant.
  std::string Unknown;
  for (const std::string &Variant : VariantNames(AEngine.Variants())) {
    const std::string Name = CuteChessVariant(Variant);
    if (Name.empty())
      Unknown += (Unknown.empty() ? "" : ", ") + Variant;
    else if (std::find(Result.begin(), Result.end(), Name) == Result.end())
      Result.push_back(Name);
  }
  if (!Unknown.empty())
    AWarnings.push_back(AName + ": variants Cute Chess does not know are left out: " + Unknown);
  // Only standard chess is what Cute Chess assumes without a list; with one,
  // it offers the engine for the variants listed and no others.
  if (Result.empty() || (Result.size() == 1 && Result[0] == "standard"))
    return {};
  return Result;
}

// The name of the innermost folder: "/opt/old/crafty" gives "old". Slashes at the end are cut
// first, since FileNameOf would otherwise find nothing after the last one.
std::string LastFolderName(const std::string &AFileName) {
  std::string Folder = FolderOf(AFileName);
  while (!Folder.empty() && Folder.back() == '/')
    Folder.pop_back();
  return FileNameOf(Folder);
}

// A name no engine of the export has yet: the engine's own, then with its
// folder's name, then numbered.
std::string UniqueName(const TEngine &AEngine, std::set<std::string> &ATaken) {
  // An engine that gave no name goes by its file name. ATaken is shared by all calls of one
  // export, and whatever is returned has been entered in it.
  std::string Name = AEngine.Name().empty() ? FileNameOf(AEngine.FileName()) : AEngine.Name();
  if (!ATaken.contains(Name)) {
    ATaken.insert(Name);
    return Name;
  }
  // Three engines called "Crafty", each in a folder "old", become "Crafty", "Crafty (old)" and
  // "Crafty (old) 2". Numbers start at 2 because the unnumbered form counts as the first.
  const std::string WithFolder = Name + " (" + LastFolderName(AEngine.FileName()) + ")";
  std::string Result = WithFolder;
  for (int Number = 2; ATaken.contains(Result); ++Number)
    Result = WithFolder + " " + std::to_string(Number);
  ATaken.insert(Result);
  return Result;
}

// The word for an option's kind in the "type" key. OptionJson switches on the same kinds to choose
// the keys that go with it, so a kind added here needs its keys there too.
const char *CuteChessType(TArgumentKind AKind) {
  switch (AKind) {
  case TArgumentKind::akSwitch:
    return "check";
  case TArgumentKind::akNumeric:
  case TArgumentKind::akNumericalInterval:
    return "spin";
  case TArgumentKind::akCombo:
    return "combo";
  case TArgumentKind::akButton:
    return "button";
  case TArgumentKind::akFileName:
    return "file";
  case TArgumentKind::akDirectory:
    return "folder";
  case TArgumentKind::akString:
  case TArgumentKind::akTime:
    break;
  }
  // Strings and times arrive here, and so would a kind the switch does not list: as free text,
  // which OptionJson passes on unchanged.
  return "text";
}

// Reads the leading number of a text: "12 MB" gives 12, a text without digits or an empty one
// gives 0. A number beyond 64 bits comes back as the nearest 64-bit limit, which Clamped then cuts
// further and reports.
int64_t NumberOf(const std::string &AText) {
  errno = 0;
  char *End = nullptr;
  const long long Result = std::strtoll(AText.c_str(), &End, 10);
  return End == AText.c_str() ? 0 : Result;
}

// A spin value as Cute Chess reads it: a 32-bit integer.
int32_t Clamped(int64_t AValue, bool &AClamped) {
  // AClamped is only ever raised, never reset, so one flag can gather several calls. 4294967296
  // comes out as 2147483647 and raises it; 1024 passes unchanged and leaves it as it was.
  const int64_t Result = std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX);
  AClamped = AClamped || Result != AValue;
  return static_cast<int32_t>(Result);
}

TJson OptionJson(const TOptionValue &AOption, const std::string &AEngine,
                 std::vector<std::string> &AWarnings) {
  // An ordered_json keeps its keys in the order they are set, so the order of the assignments is
  // the order in the written file.
  TJson Result;
  Result["name"] = AOption.Name;
  Result["type"] = CuteChessType(AOption.Kind);
  // An option without a default counts as having an empty one, which the cases below turn into
  // false for a switch and 0 for a number.
  const std::string Default = AOption.Default.value_or("");
  switch (AOption.Kind) {
  // A button holds no value, so its name and type are all that is written.
  case TArgumentKind::akButton:
    break;
  case TArgumentKind::akSwitch:
    // Written as JSON booleans, not as text. Only the exact word "true" counts as true; an empty
    // or any other text is false.
    Result["default"] = Default == "true";
    Result["value"] = AOption.Value == "true";
    break;
  case TArgumentKind::akNumeric:
  case TArgumentKind::akNumericalInterval: {
    // One flag for all four numbers, so an option gets at most one warning however many of them
    // were cut.
    bool WasClamped = false;
    Result["default"] = Clamped(NumberOf(Default), WasClamped);
    Result["value"] = Clamped(NumberOf(AOption.Value), WasClamped);
    // A missing bound becomes the 32-bit limit itself. That is within range, so it raises no
    // warning.
    Result["min"] = Clamped(AOption.Min.value_or(INT32_MIN), WasClamped);
    Result["max"] = Clamped(AOption.Max.value_or(INT32_MAX), WasClamped);
    if (WasClamped)
      AWarnings.push_back(AEngine + ": option \"" + AOption.Name +
                          "\" reaches beyond the 32-bit numbers Cute Chess reads; its range is "
                          "cut to them");
    break;
  }
  case TArgumentKind::akCombo:
    Result["default"] = Default;
    Result["value"] = AOption.Value;
    // Without choices an empty array is written, so the key is there for every combo.
    Result["choices"] = AOption.Choices.value_or(std::vector<std::string>{});
    break;
  default:
    Result["default"] = Default;
    Result["value"] = AOption.Value;
    break;
  }
  return Result;
}

// Our facts of an engine, in Cute Chess's keys.
TJson EngineFacts(const TMatchEngine &AEngine, std::vector<std::string> &AWarnings) {
  // Variants and options are set only when there are any. MergeCuteChessEngines relies on this:
  // missing variants make it remove the entry's own list, missing options make it leave the
  // entry's options alone.
  TJson Result;
  Result["name"] = AEngine.Name;
  Result["command"] = AEngine.Command;
  Result["workingDirectory"] = AEngine.WorkingDirectory;
  Result["protocol"] = AEngine.Protocol;
  if (!AEngine.Variants.empty())
    Result["variants"] = AEngine.Variants;
  if (!AEngine.Options.empty()) {
    TJson Options = TJson::array();
    for (const TOptionValue &Option : AEngine.Options)
      Options.push_back(OptionJson(Option, AEngine.Name, AWarnings));
    Result["options"] = std::move(Options);
  }
  return Result;
}

std::string Dumped(const TJson &AJson) {
  return AJson.dump(4, ' ', false, TJson::error_handler_t::replace) + "\n";
}

// The user's options with ours merged in: ours give kind, default, range
// and choices; a value the user set stays; the user's other options stay.
TJson MergedOptions(const TJson &AUsers, const TJson &AOurs) {
  // Works on a copy that keeps the user's order; options the user's list lacks are added at its
  // end. Anything but an array is dropped and a new list begun.
  TJson Result = AUsers.is_array() ? AUsers : TJson::array();
  for (const TJson &Ours : AOurs) {
    // The is_object test has to come first, because value() throws on an item that is not an
    // object.
    auto Same = std::find_if(Result.begin(), Result.end(), [&Ours](const TJson &AItem) {
      return AItem.is_object() && AItem.value("name", "") == Ours["name"];
    });
    if (Same == Result.end()) {
      Result.push_back(Ours);
      continue;
    }
    // Starts from ours, so that the engine's present kind, default and range win, and then takes
    // over from the user's item only what may stay.
    TJson Merged = Ours;
    if (Same->contains("value") && Ours.contains("value")) {
      const TJson &Value = (*Same)["value"];
      // The library tells signed, unsigned and floating numbers apart: a 64 read from a file is
      // unsigned, while ours, made from an int32_t, is signed. Comparing types alone would lose
      // the user's number, so any two numbers match. Otherwise the types must agree; a text "64"
      // for a spin option gives way to our value.
      if ((Value.is_number() && Ours["value"].is_number()) || Value.type() == Ours["value"].type())
        Merged["value"] = Value;
    }
    // Carries over the keys ours does not have. The user's item must stay whole until this loop is
    // done, as it is read here and overwritten only afterwards.
    for (auto &[Key, Value] : Same->items())
      if (!Merged.contains(Key))
        Merged[Key] = Value;
    *Same = std::move(Merged);
  }
  return Result;
}

// The command an earlier version wrote for AEngine: the words of its
// command line, joined as Qt split them (a word with blanks or quotes in
// double quotes, a quote inside as three), a Windows engine's through env
// and Wine.
std::string EarlierCommand(const TMatchEngine &AEngine) {
  // The result is only compared with commands in an existing file, so it must match them character
  // by character; a change to the order of the words or to the quoting would make old entries go
  // unrecognised and be added a second time.
  std::vector<std::string> Words;
  // A launcher text is what marks a Windows engine here, as MatchEngines sets it for those alone.
  if (!AEngine.Launcher.empty()) {
    const TWindowsProgram Windows = WindowsProgram(AEngine.FileName);
    Words = {"env", "WINEPREFIX=" + MainWinePrefix(), "WINEDEBUG=-all", Windows.Loader};
  }
  Words.push_back(AEngine.FileName);
  std::string Result;
  for (const std::string &Word : Words) {
    if (!Result.empty())
      Result += ' ';
    // A plain word goes in as it is. An empty one takes the quoted path below, since without
    // quotes it would vanish from the line.
    if (!Word.empty() && Word.find_first_of(" \t\"") == std::string::npos) {
      Result += Word;
      continue;
    }
    Result += '"';
    // The word a"b thus comes out as "a"""b".
    for (char C : Word)
      Result += C == '"' ? std::string("\"\"\"") : std::string(1, C);
    Result += '"';
  }
  return Result;
}

// The launcher of a Windows engine: Wine in the program's prefix, quiet.
std::string LauncherText(const std::string &ALoader, const std::string &AFileName) {
  // With exec, Wine takes the place of the shell, so the process the match program started,
  // signals and waits for is no shell in between. "$@" hands on any arguments unchanged, and
  // ShellWord keeps paths with blanks or quotes in one word.
  return "#!/bin/sh\n"
         "# Made by " +
         std::string(ProgramProductName) +
         " for match programs that start an engine as one program path:\n"
         "# runs the Windows engine through Wine.\n"
         "WINEPREFIX=" +
         ShellWord(MainWinePrefix()) + " WINEDEBUG=-all exec " + ShellWord(ALoader) + " " +
         ShellWord(AFileName) + " \"$@\"\n";
}

} // namespace

// The name follows from the path alone, so each export finds the launcher of the one before.
// WriteLaunchers can then compare the texts, and MergeCuteChessEngines recognises the engine's
// entry by its unchanged command.
std::string LauncherFileName(const std::string &AFileName) {
  std::string Name;
  // "/games/My Engine/x.exe" becomes "games_My_Engine_x.exe". The first slash is skipped, so that
  // it does not turn into a leading underscore.
  for (const char C : AFileName.substr(AFileName.starts_with('/') ? 1 : 0))
    Name += std::isalnum(static_cast<unsigned char>(C)) || C == '.' || C == '-' ? C : '_';
  return DataFolder() + "launchers/" + Name + ".sh";
}

void WriteLaunchers(TMatchExport &AExport) {
  // The condition does the work as well: it writes the launcher and answers whether the engine
  // must go. The functions that make the output call this before they read Engines, so an engine
  // without its launcher appears in none of it.
  std::erase_if(AExport.Engines, [&AExport](const TMatchEngine &AEngine) {
    if (AEngine.Launcher.empty())
      return false;
    // A launcher that already has the right text is not written again, so repeated exports leave
    // it alone. One that is missing or cannot be read is written.
    std::string Existing;
    if (TFile::ReadAll(AEngine.Command, Existing) && Existing == AEngine.Launcher)
      return false;
    // Caught for each engine, so that one failure costs only that engine and the others are still
    // exported.
    try {
      ForceFolders(FolderOf(AEngine.Command));
      ReplaceFile(AEngine.Command, AEngine.Launcher);
      // ReplaceFile makes a new file with mode 0644 each time, so the right to execute has to be
      // given after it, even where the old launcher had it.
      if (chmod(AEngine.Command.c_str(), 0755) != 0)
        throw EMatchExportError("cannot make \"" + AEngine.Command +
                                "\" executable: " + std::strerror(errno));
      // ReplaceFile keeps the former launcher as a backup, which is of no use for a text that can
      // be made again. For a new launcher there is none, and the failing unlink does not matter.
      unlink((AEngine.Command + ".bak").c_str());
      return false;
    } catch (const std::exception &E) {
      AExport.Warnings.push_back(AEngine.FileName +
                                 ": left out, its launcher cannot be written: " + E.what());
      return true;
    }
  });
}

TMatchExport MatchEngines(const std::vector<const TEngine *> &AEngines) {
  TMatchExport Result;
  // Shared by all engines of this export, which is what makes UniqueName's names unique. The
  // pointers in AEngines must not be null.
  std::set<std::string> Names;
  for (const TEngine *Engine : AEngines) {
    const TSetOfEngineProtocol Protocols = Engine->SupportedProtocols();
    const bool Uci = Protocols.Contains(TEngineProtocol::epUCI);
    // One of the two protocols is enough. An engine that speaks both is exported as UCI, since Uci
    // alone decides everything below.
    if (!Uci && !Protocols.Contains(TEngineProtocol::epXBoard)) {
      Result.Warnings.push_back(Engine->FileName() +
                                ": left out, it answered in neither UCI nor XBoard");
      continue;
    }
    TMatchEngine Match;
    Match.FileName = Engine->FileName();
    Match.Command = Engine->FileName();
    // A kind that is not empty means the file needs Wine. Without a loader for it there is nothing
    // to start, so the engine is left out with the reason, if one is known.
    if (!Engine->Kind().empty()) {
      const TWindowsProgram Windows = WindowsProgram(Engine->FileName());
      if (Windows.Loader.empty()) {
        Result.Warnings.push_back(
            Engine->FileName() + ": left out, " +
            (Windows.Missing.empty() ? "no Wine here runs it" : Windows.Missing));
        continue;
      }
      // Command and Launcher change together: the first says where the script goes, the second
      // what it holds. Nothing is written yet; that is left to WriteLaunchers.
      Match.Command = LauncherFileName(Engine->FileName());
      Match.Launcher = LauncherText(Windows.Loader, Engine->FileName());
    }
    // Taken only now that the engine can no longer be skipped here, so one left out above uses up
    // no name.
    Match.Name = UniqueName(*Engine, Names);
    // The engine's own folder, for a Windows engine too, although its command then lies among the
    // launchers.
    Match.WorkingDirectory = FolderOf(Engine->FileName());
    // The size test keeps the root folder as "/" instead of an empty text.
    if (Match.WorkingDirectory.size() > 1 && Match.WorkingDirectory.back() == '/')
      Match.WorkingDirectory.pop_back();
    Match.Protocol = Uci ? "uci" : "xboard";
    Match.Variants = VariantsOf(*Engine, Uci, Match.Name, Result.Warnings);
    // A copy, so the changes below do not touch the catalogue's engine. For XBoard, features are
    // then searched with a semicolon on both sides: in ";ping;smp;" the search for ";smp;"
    // matches, while a feature that merely contains "smp" would not.
    if (Engine->Options())
      Match.Options = *Engine->Options();
    // The settings an XBoard engine's features give, as Cute Chess offers
    // them when it hears the features itself.
    if (!Uci)
      for (const auto &[Feature, Setting, Default] :
           {std::tuple{"memory", "memory", "32"}, std::tuple{"smp", "cores", "1"}})
        if ((";" + Engine->Features()).find(std::string(";") + Feature + ";") != std::string::npos)
          Match.Options.push_back(
              {Setting, TArgumentKind::akNumericalInterval, Default, Default, 0, INT_MAX - 1, {}});
    // Pondering and the UCI_ options are the playing program's to set, as
    // the game asks (the variant, the opponent, analysis); a user chooses
    // only the strength limit among them.
    if (Uci)
      std::erase_if(Match.Options, [](const TOptionValue &AOption) {
        // "UCI_Variant" and "UCI_Chess960" go, "UCI_Elo" stays. The list of variants loses nothing
        // by it, as it was taken from the engine's record above and not from these options.
        return AOption.Name == "Ponder" ||
               (AOption.Name.starts_with("UCI_") && AOption.Name != "UCI_LimitStrength" &&
                AOption.Name != "UCI_Elo");
      });
    // An empty combo value counts as not set and becomes the default, so EngineArgsLines sees no
    // difference and writes no empty option. Other kinds keep theirs, since an empty text can be a
    // real setting.
    for (TOptionValue &Option : Match.Options)
      if (Option.Kind == TArgumentKind::akCombo && Option.Value.empty() && Option.Default)
        Option.Value = *Option.Default;
    Result.Engines.push_back(std::move(Match));
  }
  return Result;
}

std::string CuteChessEngines(TMatchExport &AExport) {
  // Must come before the loop: it may remove engines from AExport, and the list must not name a
  // launcher that is not there.
  WriteLaunchers(AExport);
  TJson Result = TJson::array();
  for (const TMatchEngine &Engine : AExport.Engines)
    Result.push_back(EngineFacts(Engine, AExport.Warnings));
  return Dumped(Result);
}

std::string MergeCuteChessEngines(const std::string &AFile, TMatchExport &AExport) {
  // Parsed without exceptions: a text that is not JSON gives a discarded value, which is reported
  // below in our own words.
  TJson Existing = TJson::parse(AFile, nullptr, false);
  if (Existing.is_discarded())
    throw EMatchExportError("it is not JSON");
  if (!Existing.is_array())
    throw EMatchExportError("it is not a JSON array of engines");
  std::set<std::string> Names;
  // The whole file is checked before any launcher is written, so a refused file has no side
  // effects. The names met on the way are kept for numbering new engines.
  for (const TJson &Entry : Existing) {
    if (!Entry.is_object())
      throw EMatchExportError("an entry of its array is not an engine object");
    if (Entry.contains("name") && Entry["name"].is_string())
      Names.insert(Entry["name"].get<std::string>());
  }
  WriteLaunchers(AExport);
  for (TMatchEngine &Engine : AExport.Engines) {
    TJson Ours = EngineFacts(Engine, AExport.Warnings);
    const std::string Earlier = EarlierCommand(Engine);
    // Only the first entry with a matching command is updated; further ones with the same command
    // stay as they are. A command that is not a text simply compares unequal.
    auto Same = std::find_if(Existing.begin(), Existing.end(), [&](const TJson &AEntry) {
      return AEntry.contains("command") &&
             (AEntry["command"] == Ours["command"] || AEntry["command"] == Earlier);
    });
    if (Same == Existing.end()) {
      // A name the user's file has already gets a number.
      std::string Name = Engine.Name;
      // UniqueName compared the engines of the export only with each other, so a clash with the
      // file is still possible: beside a "Crafty" of the user's, ours becomes "Crafty 2".
      for (int Number = 2; Names.contains(Name); ++Number)
        Name = Engine.Name + " " + std::to_string(Number);
      // Entered at once, so that a later engine of this export cannot get the same name.
      Names.insert(Name);
      Ours["name"] = Name;
      Existing.push_back(std::move(Ours));
      continue;
    }
    TJson &Entry = *Same;
    // The name is not among these keys, which is how the user's own stays. Variants are the one
    // key EngineFacts may leave out; the old list is then removed, or the engine would still be
    // offered for variants it no longer has.
    for (const char *Key : {"command", "workingDirectory", "protocol", "variants"}) {
      if (Ours.contains(Key))
        Entry[Key] = Ours[Key];
      else if (std::string(Key) == "variants")
        Entry.erase(Key);
    }
    // An entry without options is merged as an empty list and so gets all of ours. An engine
    // without options leaves the entry's as they are.
    if (Ours.contains("options"))
      Entry["options"] = MergedOptions(Entry.value("options", TJson::array()), Ours["options"]);
  }
  return Dumped(Existing);
}

std::vector<std::string> EngineArgsLines(TMatchExport &AExport) {
  // Comes first, as in CuteChessEngines, so that no line names a launcher that could not be
  // written.
  WriteLaunchers(AExport);
  std::vector<std::string> Result;
  for (const TMatchEngine &Engine : AExport.Engines) {
    // Key and value are quoted together, so "name=My Engine" reaches the program as one argument.
    // The protocol needs no quoting, being either "uci" or "xboard".
    std::string Line = "-engine " + ShellWord("name=" + Engine.Name) + " " +
                       ShellWord("cmd=" + Engine.Command) + " " +
                       ShellWord("dir=" + Engine.WorkingDirectory) + " proto=" + Engine.Protocol;
    // With a default of 16 and a value of 64, Hash gives "option.Hash=64"; at 16 it gives nothing.
    // Buttons and options without a known default are skipped, as there is no change to tell.
    for (const TOptionValue &Option : Engine.Options)
      if (Option.Kind != TArgumentKind::akButton && Option.Default &&
          Option.Value != *Option.Default)
        Line += " " + ShellWord("option." + Option.Name + "=" + Option.Value);
    Result.push_back(std::move(Line));
  }
  return Result;
}

void ReplaceFile(const std::string &AFileName, const std::string &AText) {
  // Ends in a throw every time, so nothing after a call to it runs. The callers remove the
  // temporary file before they call it.
  auto Fail = [&AFileName](const std::string &AWhat) {
    throw EMatchExportError("cannot write \"" + AFileName + "\": " + AWhat + ": " +
                            std::strerror(errno));
  };
  // In the same folder, and so on the same file system, as rename needs. One left behind by an
  // interrupted run is emptied and used again.
  const std::string Temporary = AFileName + ".new";
  const int File = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (File < 0)
    Fail("cannot make \"" + Temporary + "\"");
  // A write may take only part of the text, so it goes on from where the last one stopped. An
  // interrupted call is repeated; one that writes nothing counts as a failure, since the loop
  // might otherwise never end. An empty text skips the loop and gives an empty file.
  size_t Done = 0;
  while (Done < AText.size()) {
    const ssize_t Written = write(File, AText.data() + Done, AText.size() - Done);
    if (Written < 0 && errno == EINTR)
      continue;
    if (Written <= 0) {
      close(File);
      unlink(Temporary.c_str());
      Fail("writing failed");
    }
    Done += static_cast<size_t>(Written);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. Both results are checked because a failed write may be reported only here.
  if (fsync(File) != 0 || close(File) != 0) {
    unlink(Temporary.c_str());
    Fail("writing failed");
  }
  if (access(AFileName.c_str(), F_OK) == 0) {
    // A hard link keeps the old file as it was, whatever follows.
    const std::string Backup = AFileName + ".bak";
    // A link cannot be made over an existing name, so the backup of the time before has to go
    // first. Only the latest former file is kept.
    unlink(Backup.c_str());
    if (link(AFileName.c_str(), Backup.c_str()) != 0) {
      unlink(Temporary.c_str());
      Fail("cannot keep the old file as \"" + Backup + "\"");
    }
  }
  // Readers find either the whole old file or the whole new one under this name. The backup still
  // names the old contents, because rename changes the name and not the file behind it.
  if (rename(Temporary.c_str(), AFileName.c_str()) != 0) {
    unlink(Temporary.c_str());
    Fail("cannot replace it");
  }
}

void WriteCuteChessFile(const std::string &AFileName, TMatchExport &AExport) {
  // A file that is not there yet is an empty list.
  std::string Text;
  // Either way the whole text is made, and the launchers written, before ReplaceFile touches the
  // engines file; an exception on the way leaves that file unchanged.
  if (access(AFileName.c_str(), F_OK) != 0) {
    Text = CuteChessEngines(AExport);
  } else {
    std::string Existing;
    if (!TFile::ReadAll(AFileName, Existing))
      throw EMatchExportError("cannot read \"" + AFileName + "\": " + std::strerror(errno));
    // Only the merge is inside the try, so its short reasons get the file's name and the promise
    // that it is unchanged. Errors of reading and of ReplaceFile name the file themselves and pass
    // through as they are.
    try {
      Text = MergeCuteChessEngines(Existing, AExport);
    } catch (const EMatchExportError &E) {
      throw EMatchExportError("\"" + AFileName + "\" is not a Cute Chess engines file (" +
                              E.what() + "); it is left as it is.");
    }
  }
  ReplaceFile(AFileName, Text);
}

} // namespace rw
