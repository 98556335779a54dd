// The catalogue as text: an aligned table for the terminal, CSV and JSON.
#pragma once

#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uRookwell.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace rw {

enum class TOutputFormat { ofTable, ofCsv, ofJson };

struct TCatalogueOutputOptions {
  TOutputFormat Format = TOutputFormat::ofTable;
  bool WithProbe = false; // show the columns and keys the probe fills
  // Where --keep-logs copied each record's traffic log.
  std::map<const TEngine *, std::string> KeptLogs;
};

void WriteCatalogue(std::ostream &AOut, const TRookwell &ACatalogue,
                    const TCatalogueOutputOptions &AOptions);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string &AText);

} // namespace rw
