// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue handed to the programs that play the engines: Cute Chess's
// engines.json (read by the GUI and by cutechess-cli), and the -engine
// arguments that both cutechess-cli and fastchess take.
#pragma once

#include "catalogue/uEngine.h"
#include "options/uOptionValue.h"
#include "services/uExceptions.h"

#include <string>
#include <vector>

namespace rw {

// A file to merge into that is no engines file; it is left as it is.
RW_DECLARE_EXCEPTION(EMatchExportError, Exception);

// One engine as a match program starts it.
struct TMatchEngine {
  // Unique among the engines of one export.
  std::string Name;
  // The program a match program starts, without arguments (Cute Chess
  // starts its command as one program path): the engine itself, or for a
  // Windows engine the launcher that runs it through Wine.
  std::string Command;
  // The engine's own file.
  std::string FileName;
  // The launcher's text, which WriteLaunchers puts at Command; empty for an
  // engine that starts by itself.
  std::string Launcher;
  std::string WorkingDirectory;
  // "uci" when the engine speaks UCI, else "xboard".
  std::string Protocol;
  // Cute Chess's names of the variants it plays; empty when it plays only
  // standard chess.
  std::vector<std::string> Variants;
  // The engine's own options, and for an XBoard engine the settings its
  // features give ("memory", "cores"), as Cute Chess offers them.
  TOptionValues Options;
};

struct TMatchExport {
  std::vector<TMatchEngine> Engines;
  // One line each: what was changed or left out, and why.
  std::vector<std::string> Warnings;
};

// The engines as match programs start them, in their order; engines that
// speak neither protocol are left out, and so are variants Cute Chess does
// not know (with a warning each).
TMatchExport MatchEngines(const std::vector<const TEngine *> &AEngines);
// Where the launcher of the Windows engine AFileName is kept: with the
// program's data, one file per engine.
std::string LauncherFileName(const std::string &AFileName);
// Writes the launchers of AExport's Windows engines (where they differ from
// what is there); an engine whose launcher cannot be written is left out
// with a warning.
void WriteLaunchers(TMatchExport &AExport);

// The Cute Chess engines file of AExport (a JSON array, ending in a line
// feed). Spin options are clamped to Cute Chess's 32-bit range, with a
// warning added to AExport.
std::string CuteChessEngines(TMatchExport &AExport);
// AFile's text with our engines merged in: an entry whose command is one of
// ours gets our facts (working directory, protocol, variants, options),
// keeping its name, every other key and every option value the user set;
// every other entry stays as it stands, and new engines come last. An
// entry written by an earlier version, whose command was the words of a
// command line joined as Qt split them ("env WINEPREFIX=... wine64 x.exe",
// a path with blanks in double quotes), is ours too and gets the program
// path. Raises EMatchExportError when the text is no JSON array of objects.
std::string MergeCuteChessEngines(const std::string &AFile, TMatchExport &AExport);

// One line per engine: "-engine name=... cmd=... dir=... proto=uci" and an
// "option.NAME=VALUE" for every option whose value is not its default,
// each word quoted for the shell; a Windows engine's command is its
// launcher.
std::vector<std::string> EngineArgsLines(TMatchExport &AExport);

// Writes AText to AFileName through a new file beside it that replaces it
// in one step; an existing file is kept as AFileName + ".bak" first.
void ReplaceFile(const std::string &AFileName, const std::string &AText);
// Writes AExport to the Cute Chess engines file AFileName: merged into it
// when it exists, else as a new one, through ReplaceFile, with the
// launchers it names. Raises
// EMatchExportError, saying so, for a file that is no engines file (left
// as it is) or one that cannot be read or written.
void WriteCuteChessFile(const std::string &AFileName, TMatchExport &AExport);

} // namespace rw
