// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as the command line prints it: rows in the order asked
// for, as a table for the terminal, CSV, JSON or JSON lines.
#pragma once

#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uCatalogueExport.h"
#include "catalogue/uRookwell.h"

#include <ostream>
#include <string>
#include <vector>

namespace rw {

enum class TOutputFormat { ofTable, ofCsv, ofJson, ofJsonl };

struct TCatalogueOutputOptions : TExportOptions {
  TOutputFormat Format = TOutputFormat::ofTable;
  // The columns the rows are sorted by, the first one first; none sorts by
  // name. Rows that tie keep the order of their paths.
  std::vector<const TCatalogueColumn *> SortBy;
  bool Reverse = false;
  size_t Width = 0; // the table's longest line; 0 for no limit
  // The table shows the paths below this folder relative to it; "": whole.
  std::string PathBase;
};

// The columns named in AText ("name,status": captions or keys, in any
// letter case); throws std::invalid_argument naming the choices on a name
// that is none.
std::vector<const TCatalogueColumn *> SortColumns(const std::string &AText);
// Every column's key, for help texts and errors.
std::string ColumnKeys();

// AEngines (in catalogue order: "#" sorts by it) in the order AOptions asks
// for.
std::vector<const TEngine *> SortedRows(const std::vector<const TEngine *> &AEngines,
                                        const TCatalogueOutputOptions &AOptions);

void WriteCatalogue(std::ostream &AOut, const std::vector<const TEngine *> &AEngines,
                    const TCatalogueOutputOptions &AOptions);
void WriteCatalogue(std::ostream &AOut, const TRookwell &ACatalogue,
                    const TCatalogueOutputOptions &AOptions);
// The records of the catalogues, one after the other.
std::vector<const TEngine *> EnginesOf(const std::vector<const TRookwell *> &ACatalogues);

} // namespace rw
