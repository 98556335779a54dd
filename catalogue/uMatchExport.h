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
  // The program and its arguments: the engine itself, or the Wine loader
  // and the engine.
  std::vector<std::string> Command;
  // What the program needs in its environment ("WINEPREFIX=..."), beside
  // the user's own.
  std::vector<std::string> Environment;
  std::string WorkingDirectory;
  // "uci" when the engine speaks UCI, else "xboard".
  std::string Protocol;
  // Cute Chess's names of the variants it plays; empty when it plays only
  // standard chess.
  std::vector<std::string> Variants;
  TOptionValues Options;
};

struct TMatchExport {
  std::vector<TMatchEngine> Engines;
  // One line each: what was changed or left out, and why.
  std::vector<std::string> Warnings;
};

// The engines as match programs start them, in their order; engines that
// speak neither protocol are left out.
TMatchExport MatchEngines(const std::vector<const TEngine *> &AEngines);

// The Cute Chess engines file of AExport (a JSON array, ending in a line
// feed). Spin options are clamped to Cute Chess's 32-bit range, with a
// warning added to AExport.
std::string CuteChessEngines(TMatchExport &AExport);
// AFile's text with our engines merged in: an entry whose command is one of
// ours gets our facts (working directory, protocol, variants, options),
// keeping its name, every other key and every option value the user set;
// every other entry stays as it stands, and new engines come last. Raises
// EMatchExportError when the text is no JSON array of objects.
std::string MergeCuteChessEngines(const std::string &AFile, TMatchExport &AExport);
// The command of Cute Chess's files: the words joined as Qt splits them
// again (a word with blanks or quotes in double quotes, a quote inside as
// three).
std::string CuteChessCommand(const std::vector<std::string> &AWords);

// One line per engine: "-engine name=... cmd=... dir=... proto=uci" and an
// "option.NAME=VALUE" for every option whose value is not its default,
// each word quoted for the shell. Engines that need an environment of
// their own are left out with a warning: the line cannot carry it.
std::vector<std::string> EngineArgsLines(TMatchExport &AExport);
// AText as one word for a POSIX shell.
std::string ShellWord(const std::string &AText);

// Writes AText to AFileName through a new file beside it that replaces it
// in one step; an existing file is kept as AFileName + ".bak" first.
void ReplaceFile(const std::string &AFileName, const std::string &AText);
// Writes AExport to the Cute Chess engines file AFileName: merged into it
// when it exists, else as a new one, through ReplaceFile. Raises
// EMatchExportError, saying so, for a file that is no engines file (left
// as it is) or one that cannot be read or written.
void WriteCuteChessFile(const std::string &AFileName, TMatchExport &AExport);

} // namespace rw
