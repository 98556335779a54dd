// The columns in which the catalogue is shown: the window's grid, the
// command line's table and CSV, and the JSON keys that hold plain values.
#pragma once

#include "catalogue/uEngine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rw {

// The columns in their order; a column's index in CatalogueColumns().
enum class TColumnId {
  ciNumber,
  ciName,
  ciVersion,
  ciKind,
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
};

enum class TColumnAlignment { caLeft, caRight };

// How a value reads: a text, a whole number (its type keeps its width), a
// date-time or a duration in milliseconds (both a double).
enum class TColumnKind { ckText, ckInteger, ckDateTime, ckMilliseconds };

// A cell: empty, or a value of the column's kind.
using TColumnValue = std::variant<std::monostate, std::string, int32_t, uint32_t, uint64_t, double>;

struct TCatalogueColumn {
  TColumnId Id;
  const char *Caption;
  const char *Key; // a short name to type, as --sort takes it
  TColumnAlignment Alignment;
  TColumnKind Kind;
  bool FromProbe; // filled by the probe only
  // The value for AEngine in row ARow (0-based).
  TColumnValue (*Value)(const TEngine &AEngine, size_t ARow);
};

const std::vector<TCatalogueColumn> &CatalogueColumns();
const TCatalogueColumn &CatalogueColumn(TColumnId AId);
// The column whose caption or key is AName, in any letter case; null when
// there is none.
const TCatalogueColumn *FindCatalogueColumn(std::string_view AName);

// A value as text: numbers in plain decimal, dates as "YYYY-MM-DD hh:mm:ss",
// milliseconds with at most three decimals, empty as "".
std::string ColumnText(const TCatalogueColumn &AColumn, const TColumnValue &AValue);

} // namespace rw
