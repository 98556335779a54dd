// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as files for other programs: CSV for spreadsheets, JSON and
// JSON lines for scripts. The window's export and the command line write
// them with the same code, so a file reads the same whichever made it.
#pragma once

#include "catalogue/uCatalogueColumns.h"

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

struct TExportOptions {
  bool WithProbe = true; // the columns and keys the probe fills; none after a mere listing
  // Where a record's traffic log was copied to; the others name their own.
  std::map<const TEngine *, std::string> KeptLogs;
};

// The columns for AWithProbe, in the column table's order.
std::vector<const TCatalogueColumn *> ExportColumns(bool AWithProbe);

// AText with its control characters (C0 with tab and line breaks, DEL, and
// C1) written as escapes ("\t", "\x1b", "\u009b"): an engine's name must not
// move the cursor, retitle the terminal or break a line.
std::string VisibleText(std::string_view AText);
// The cell of AColumn for AEngine shown in row ARow (0-based), in the plain
// locale, as VisibleText: what the command line and CSV write.
std::string CellText(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string &AText);

// ARows in their order; the first row is numbered 1.
void WriteCsv(std::ostream &AOut, const std::vector<const TEngine *> &ARows,
              const TExportOptions &AOptions);
void WriteJson(std::ostream &AOut, const std::vector<const TEngine *> &ARows,
               const TExportOptions &AOptions);
// One record as a JSON object on a line of its own.
void WriteJsonLine(std::ostream &AOut, const TEngine &AEngine, const TExportOptions &AOptions);

} // namespace rw
