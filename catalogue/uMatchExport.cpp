// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uMatchExport.h"

#include "platform/uPath.h"
#include "services/uFile.h"
#include "services/uWine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace rw {

namespace {

using TJson = nlohmann::ordered_json;

// Our variant names as Cute Chess spells them.
std::string CuteChessVariant(const std::string &AName) {
  if (AName == "normal" || AName == "chess" || AName == "standard")
    return "standard";
  if (AName == "fischerandom" || AName == "chess960")
    return "fischerandom";
  return AName;
}

// AUci: the engine is run in UCI, which always plays standard chess; an
// XBoard engine plays only what its list names.
std::vector<std::string> VariantsOf(const TEngine &AEngine, bool AUci) {
  std::vector<std::string> Result;
  if (AUci)
    Result.push_back("standard");
  for (const std::string &Variant : VariantNames(AEngine.Variants())) {
    const std::string Name = CuteChessVariant(Variant);
    if (std::find(Result.begin(), Result.end(), Name) == Result.end())
      Result.push_back(Name);
  }
  // Only standard chess is what Cute Chess assumes without a list; with one,
  // it offers the engine for the variants listed and no others.
  if (Result.empty() || (Result.size() == 1 && Result[0] == "standard"))
    return {};
  return Result;
}

std::string LastFolderName(const std::string &AFileName) {
  std::string Folder = FolderOf(AFileName);
  while (!Folder.empty() && Folder.back() == '/')
    Folder.pop_back();
  return FileNameOf(Folder);
}

// A name no engine of the export has yet: the engine's own, then with its
// folder's name, then numbered.
std::string UniqueName(const TEngine &AEngine, std::set<std::string> &ATaken) {
  std::string Name = AEngine.Name().empty() ? FileNameOf(AEngine.FileName()) : AEngine.Name();
  if (!ATaken.contains(Name)) {
    ATaken.insert(Name);
    return Name;
  }
  const std::string WithFolder = Name + " (" + LastFolderName(AEngine.FileName()) + ")";
  std::string Result = WithFolder;
  for (int Number = 2; ATaken.contains(Result); ++Number)
    Result = WithFolder + " " + std::to_string(Number);
  ATaken.insert(Result);
  return Result;
}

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
  return "text";
}

int64_t NumberOf(const std::string &AText) {
  errno = 0;
  char *End = nullptr;
  const long long Result = std::strtoll(AText.c_str(), &End, 10);
  return End == AText.c_str() ? 0 : Result;
}

// A spin value as Cute Chess reads it: a 32-bit integer.
int32_t Clamped(int64_t AValue, bool &AClamped) {
  const int64_t Result = std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX);
  AClamped = AClamped || Result != AValue;
  return static_cast<int32_t>(Result);
}

TJson OptionJson(const TOptionValue &AOption, const std::string &AEngine,
                 std::vector<std::string> &AWarnings) {
  TJson Result;
  Result["name"] = AOption.Name;
  Result["type"] = CuteChessType(AOption.Kind);
  const std::string Default = AOption.Default.value_or("");
  switch (AOption.Kind) {
  case TArgumentKind::akButton:
    break;
  case TArgumentKind::akSwitch:
    Result["default"] = Default == "true";
    Result["value"] = AOption.Value == "true";
    break;
  case TArgumentKind::akNumeric:
  case TArgumentKind::akNumericalInterval: {
    bool WasClamped = false;
    Result["default"] = Clamped(NumberOf(Default), WasClamped);
    Result["value"] = Clamped(NumberOf(AOption.Value), WasClamped);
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
  TJson Result;
  Result["name"] = AEngine.Name;
  std::vector<std::string> Words;
  if (!AEngine.Environment.empty()) {
    Words.push_back("env");
    Words.insert(Words.end(), AEngine.Environment.begin(), AEngine.Environment.end());
  }
  Words.insert(Words.end(), AEngine.Command.begin(), AEngine.Command.end());
  Result["command"] = CuteChessCommand(Words);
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
  TJson Result = AUsers.is_array() ? AUsers : TJson::array();
  for (const TJson &Ours : AOurs) {
    auto Same = std::find_if(Result.begin(), Result.end(), [&Ours](const TJson &AItem) {
      return AItem.is_object() && AItem.value("name", "") == Ours["name"];
    });
    if (Same == Result.end()) {
      Result.push_back(Ours);
      continue;
    }
    TJson Merged = Ours;
    if (Same->contains("value") && Ours.contains("value")) {
      const TJson &Value = (*Same)["value"];
      if ((Value.is_number() && Ours["value"].is_number()) || Value.type() == Ours["value"].type())
        Merged["value"] = Value;
    }
    for (auto &[Key, Value] : Same->items())
      if (!Merged.contains(Key))
        Merged[Key] = Value;
    *Same = std::move(Merged);
  }
  return Result;
}

} // namespace

std::string CuteChessCommand(const std::vector<std::string> &AWords) {
  std::string Result;
  for (const std::string &Word : AWords) {
    if (!Result.empty())
      Result += ' ';
    if (!Word.empty() && Word.find_first_of(" \t\"") == std::string::npos) {
      Result += Word;
      continue;
    }
    Result += '"';
    for (char C : Word)
      Result += C == '"' ? std::string("\"\"\"") : std::string(1, C);
    Result += '"';
  }
  return Result;
}

TMatchExport MatchEngines(const std::vector<const TEngine *> &AEngines) {
  TMatchExport Result;
  std::set<std::string> Names;
  for (const TEngine *Engine : AEngines) {
    const TSetOfEngineProtocol Protocols = Engine->SupportedProtocols();
    const bool Uci = Protocols.Contains(TEngineProtocol::epUCI);
    if (!Uci && !Protocols.Contains(TEngineProtocol::epXBoard)) {
      Result.Warnings.push_back(Engine->FileName() +
                                ": left out, it answered in neither UCI nor XBoard");
      continue;
    }
    TMatchEngine Match;
    Match.Command = {Engine->FileName()};
    if (!Engine->Kind().empty()) {
      const TWindowsProgram Windows = WindowsProgram(Engine->FileName());
      if (Windows.Loader.empty()) {
        Result.Warnings.push_back(
            Engine->FileName() + ": left out, " +
            (Windows.Missing.empty() ? "no Wine here runs it" : Windows.Missing));
        continue;
      }
      Match.Command.insert(Match.Command.begin(), Windows.Loader);
      Match.Environment = {"WINEPREFIX=" + MainWinePrefix(), "WINEDEBUG=-all"};
    }
    Match.Name = UniqueName(*Engine, Names);
    Match.WorkingDirectory = FolderOf(Engine->FileName());
    if (Match.WorkingDirectory.size() > 1 && Match.WorkingDirectory.back() == '/')
      Match.WorkingDirectory.pop_back();
    Match.Protocol = Uci ? "uci" : "xboard";
    Match.Variants = VariantsOf(*Engine, Uci);
    if (Engine->Options())
      Match.Options = *Engine->Options();
    // An XBoard engine's variants reach us as an option of that name; a
    // match program gets them as its variants, and the engine knows no such
    // option. A combo with no caption chosen keeps its default.
    if (!Uci)
      std::erase_if(Match.Options,
                    [](const TOptionValue &AOption) { return AOption.Name == "UCI_Variant"; });
    // Pondering and the UCI_ options are the playing program's to set, as
    // the game asks (the variant, the opponent, analysis); a user chooses
    // only the strength limit among them.
    else
      std::erase_if(Match.Options, [](const TOptionValue &AOption) {
        return AOption.Name == "Ponder" ||
               (AOption.Name.starts_with("UCI_") && AOption.Name != "UCI_LimitStrength" &&
                AOption.Name != "UCI_Elo");
      });
    for (TOptionValue &Option : Match.Options)
      if (Option.Kind == TArgumentKind::akCombo && Option.Value.empty() && Option.Default)
        Option.Value = *Option.Default;
    Result.Engines.push_back(std::move(Match));
  }
  return Result;
}

std::string CuteChessEngines(TMatchExport &AExport) {
  TJson Result = TJson::array();
  for (const TMatchEngine &Engine : AExport.Engines)
    Result.push_back(EngineFacts(Engine, AExport.Warnings));
  return Dumped(Result);
}

std::string MergeCuteChessEngines(const std::string &AFile, TMatchExport &AExport) {
  TJson Existing = TJson::parse(AFile, nullptr, false);
  if (Existing.is_discarded())
    throw EMatchExportError("it is not JSON");
  if (!Existing.is_array())
    throw EMatchExportError("it is not a JSON array of engines");
  std::set<std::string> Names;
  for (const TJson &Entry : Existing) {
    if (!Entry.is_object())
      throw EMatchExportError("an entry of its array is not an engine object");
    if (Entry.contains("name") && Entry["name"].is_string())
      Names.insert(Entry["name"].get<std::string>());
  }
  for (TMatchEngine &Engine : AExport.Engines) {
    TJson Ours = EngineFacts(Engine, AExport.Warnings);
    auto Same = std::find_if(Existing.begin(), Existing.end(), [&Ours](const TJson &AEntry) {
      return AEntry.contains("command") && AEntry["command"] == Ours["command"];
    });
    if (Same == Existing.end()) {
      // A name the user's file has already gets a number.
      std::string Name = Engine.Name;
      for (int Number = 2; Names.contains(Name); ++Number)
        Name = Engine.Name + " " + std::to_string(Number);
      Names.insert(Name);
      Ours["name"] = Name;
      Existing.push_back(std::move(Ours));
      continue;
    }
    TJson &Entry = *Same;
    for (const char *Key : {"workingDirectory", "protocol", "variants"}) {
      if (Ours.contains(Key))
        Entry[Key] = Ours[Key];
      else if (std::string(Key) == "variants")
        Entry.erase(Key);
    }
    if (Ours.contains("options"))
      Entry["options"] = MergedOptions(Entry.value("options", TJson::array()), Ours["options"]);
  }
  return Dumped(Existing);
}

std::string ShellWord(const std::string &AText) {
  if (!AText.empty() && std::all_of(AText.begin(), AText.end(), [](unsigned char C) {
        return std::isalnum(C) || std::strchr("_-./=:+,@%", C) != nullptr;
      }))
    return AText;
  std::string Result = "'";
  for (char C : AText)
    Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

std::vector<std::string> EngineArgsLines(TMatchExport &AExport) {
  std::vector<std::string> Result;
  for (const TMatchEngine &Engine : AExport.Engines) {
    if (!Engine.Environment.empty() || Engine.Command.size() != 1) {
      AExport.Warnings.push_back(Engine.Command.back() +
                                 ": left out, it runs through Wine with a prefix of its own, "
                                 "which an -engine line cannot carry");
      continue;
    }
    std::string Line = "-engine " + ShellWord("name=" + Engine.Name) + " " +
                       ShellWord("cmd=" + Engine.Command.front()) + " " +
                       ShellWord("dir=" + Engine.WorkingDirectory) + " proto=" + Engine.Protocol;
    for (const TOptionValue &Option : Engine.Options)
      if (Option.Kind != TArgumentKind::akButton && Option.Default &&
          Option.Value != *Option.Default)
        Line += " " + ShellWord("option." + Option.Name + "=" + Option.Value);
    Result.push_back(std::move(Line));
  }
  return Result;
}

void ReplaceFile(const std::string &AFileName, const std::string &AText) {
  auto Fail = [&AFileName](const std::string &AWhat) {
    throw EMatchExportError("cannot write \"" + AFileName + "\": " + AWhat + ": " +
                            std::strerror(errno));
  };
  const std::string Temporary = AFileName + ".new";
  const int File = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (File < 0)
    Fail("cannot make \"" + Temporary + "\"");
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
  if (fsync(File) != 0 || close(File) != 0) {
    unlink(Temporary.c_str());
    Fail("writing failed");
  }
  if (access(AFileName.c_str(), F_OK) == 0) {
    // A hard link keeps the old file as it was, whatever follows.
    const std::string Backup = AFileName + ".bak";
    unlink(Backup.c_str());
    if (link(AFileName.c_str(), Backup.c_str()) != 0) {
      unlink(Temporary.c_str());
      Fail("cannot keep the old file as \"" + Backup + "\"");
    }
  }
  if (rename(Temporary.c_str(), AFileName.c_str()) != 0) {
    unlink(Temporary.c_str());
    Fail("cannot replace it");
  }
}

void WriteCuteChessFile(const std::string &AFileName, TMatchExport &AExport) {
  // A file that is not there yet is an empty list.
  std::string Text;
  if (access(AFileName.c_str(), F_OK) != 0) {
    Text = CuteChessEngines(AExport);
  } else {
    std::string Existing;
    if (!TFile::ReadAll(AFileName, Existing))
      throw EMatchExportError("cannot read \"" + AFileName + "\": " + std::strerror(errno));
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
