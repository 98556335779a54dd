// SPDX-License-Identifier: GPL-3.0-or-later
// The columns in which the catalogue is shown: the window's grid, the
// command line's table and CSV, and the JSON keys that hold plain values.
// Each column has one key, the same in JSON, in CSV and for sorting.
// Each column gives its cells as typed values (TCellValue), which every
// front turns into text by the one rule, CellValueText.
#pragma once

#include "catalogue/uEngine.h"
#include "services/uCellValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

// The columns in their order; a column's index in CatalogueColumns().
enum class TColumnId {
  ciNumber,
  ciName,
  ciVersion,
  ciAuthor,
  ciPath,
  ciProtocols,
  ciModified,
  ciExecutableSize,
  ciDataSize,
  ciTotalSize,
  ciMemory,
  ciOptions,
  ciThreads,
  ciHash,
  ciVariants,
  ciInitializationTime,
  ciProtocolError,
  ciDepth1Moves,
  ciDepth1Nodes,
  ciDepth2Moves,
  ciDepth2Nodes,
  ciStatus,
  // Later columns go last: the window keeps its layout by column index.
  ciKind,
  ciSameAs,
  ciChange,
};

enum class TColumnAlignment { caLeft, caRight };

// What a column holds: a text, a whole number (its type keeps its width), a
// date-time, or a duration in milliseconds, rounded to thousandths.
enum class TColumnKind { ckText, ckInteger, ckDateTime, ckMilliseconds };

struct TCatalogueColumn {
  TColumnId Id;
  const char *Caption;
  const char *Key;   // its name in JSON, in CSV's key header and for sorting
  const char *Alias; // the short name sorting took before keys were one
  TColumnAlignment Alignment;
  TColumnKind Kind;
  bool FromProbe; // filled by the probe only
  // The cell for AEngine in row ARow (0-based); empty where there is no
  // value.
  TCellValue (*Value)(const TEngine &AEngine, size_t ARow);
};

const std::vector<TCatalogueColumn> &CatalogueColumns();
const TCatalogueColumn &CatalogueColumn(TColumnId AId);
// The column whose key, caption or alias is AName, in any letter case; null
// when there is none.
const TCatalogueColumn *FindCatalogueColumn(std::string_view AName);

} // namespace rw
