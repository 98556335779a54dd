// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as files for other programs: CSV for spreadsheets, JSON and
// JSON lines for scripts. The window's export and the command line write
// them with the same code, so a file reads the same whichever made it.
// Every field has one key (the column table's), in JSON, in CSV's key header
// and for sorting; lists are arrays, what is unknown is null, times are UTC.
#pragma once

#include "catalogue/uCatalogueColumns.h"

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

// The shape of the records, written into each JSON record as "Schema": a
// script can tell which one it reads. 1 was the shape before the keys were
// one; 2 has arrays for lists, null for what is unknown and UTC times.
inline constexpr int CatalogueSchemaVersion = 2;

struct TExportOptions {
  bool WithProbe = true;  // the columns and keys the probe fills; none after a mere listing
  bool KeyHeader = false; // CSV's first line holds the keys, not the captions
  // Where a record's traffic log was copied to; the others name their own.
  std::map<const TEngine *, std::string> KeptLogs;
};

// The columns for AWithProbe, in the column table's order.
std::vector<const TCatalogueColumn *> ExportColumns(bool AWithProbe);

// AText with its control characters (C0 with tab and line breaks, DEL, and
// C1) written as escapes ("\t", "\x1b", "\u009b"): an engine's name must not
// move the cursor, retitle the terminal or break a line.
std::string VisibleText(std::string_view AText);
// The value of AColumn for AEngine in row ARow (0-based) as the exports
// give it: the column's own, but a hash or thread count of 0 is unknown,
// since the engine offers no such option.
TCellValue ExportValue(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow);
// That value as text in the plain locale, as VisibleText: what the terminal
// table shows (times in local time).
std::string CellText(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow);
// As CellText, but times as UTC instants ("2022-11-03T22:41:02Z"): what CSV
// holds.
std::string CsvCellText(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string &AText);

// ARows in their order; the first row is numbered 1.
void WriteCsv(std::ostream &AOut, const std::vector<const TEngine *> &ARows,
              const TExportOptions &AOptions);
void WriteJson(std::ostream &AOut, const std::vector<const TEngine *> &ARows,
               const TExportOptions &AOptions);
// One record as a JSON object on a line of its own.
void WriteJsonLine(std::ostream &AOut, const TEngine &AEngine, const TExportOptions &AOptions);

// Every key of a record with its type, the formats that hold it and what
// it means: as a table for a person, or (AJson) as one JSON object with the
// schema's version.
void WriteSchema(std::ostream &AOut, bool AJson, size_t AWidth = 0);

} // namespace rw
