// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueColumns.h"

#include "options/uArguments.h"
#include "platform/uAscii.h"

#include <cmath>

namespace rw {

namespace {

// A duration to the thousandth of a millisecond: finer steps are the
// clock's noise, and every front shows the same figure.
double Milliseconds(TTimeSpan AValue) {
  // The scaling keeps three decimals: 12.34567 ms becomes 12345.67, rounds to 12346 and gives
  // 12.346.
  return std::round(TimeSpanToFloatMilliseconds(AValue) * 1000) / 1000;
}

// A figure only a probe that got an answer can give: empty, not 0, for an
// engine that never answered.
TCellValue Answered(const TEngine &AEngine, TCellValue AValue) {
  // An empty set of protocols is the test for no answer. The caller has read the figure before
  // this check, so a stored 0 can be passed in and is dropped here; for an engine that did answer,
  // 0 stays 0.
  return AEngine.SupportedProtocols().Empty() ? TCellValue() : std::move(AValue);
}

} // namespace

// The table is built on the first call and then stays unchanged until the program ends, so
// references and pointers to its columns may be kept, as ExportColumns does. When several threads
// make the first call at once, C++ lets one build it while the others wait.
const std::vector<TCatalogueColumn> &CatalogueColumns() {
  using E = const TEngine &;
  using enum TColumnId;
  constexpr TColumnAlignment Left = TColumnAlignment::caLeft;
  constexpr TColumnAlignment Right = TColumnAlignment::caRight;
  constexpr TColumnKind Text = TColumnKind::ckText;
  constexpr TColumnKind Integer = TColumnKind::ckInteger;
  // The rows must stand in the order of TColumnId, because CatalogueColumn uses the id as an
  // index; a row out of place still compiles but hands out the wrong column. Each row fills the
  // fields of TCatalogueColumn in their declared order, with FromProbe just before the function.
  // The lambdas capture nothing, which is what lets them turn into the plain function pointer
  // Value.
  static const std::vector<TCatalogueColumn> Columns = {
      {ciNumber, "#", "Number", "number", Right, Integer, false,
       [](E, size_t ARow) -> TCellValue { return int32_t(ARow + 1); }},
      {ciName, "Name", "Name", "name", Left, Text, false,
       [](E A, size_t) -> TCellValue { return A.Name(); }},
      {ciVersion, "Version", "Version", "version", Left, Text, false,
       [](E A, size_t) -> TCellValue { return A.Version(); }},
      {ciAuthor, "Author", "Author", "author", Left, Text, true,
       [](E A, size_t) -> TCellValue { return A.Author(); }},
      {ciPath, "Path", "FileName", "path", Left, Text, false,
       [](E A, size_t) -> TCellValue { return A.FileName(); }},
      {ciProtocols, "Protocols", "SupportedProtocols", "protocols", Left, Text, true,
       [](E A, size_t) -> TCellValue { return ProtocolsText(A.SupportedProtocols()); }},
      {ciModified, "Modified", "FileDateTime", "modified", Left, TColumnKind::ckDateTime, false,
       [](E A, size_t) -> TCellValue { return TCellValue::DateTime(A.FileDateTime()); }},
      {ciExecutableSize, "Executable Size", "FileSize", "exe-size", Right, Integer, false,
       [](E A, size_t) -> TCellValue { return A.FileSize(); }},
      {ciDataSize, "Data Size", "DataSize", "data-size", Right, Integer, false,
       [](E A, size_t) -> TCellValue { return A.DataSize(); }},
      {ciTotalSize, "Total Size", "TotalSize", "size", Right, Integer, false,
       [](E A, size_t) -> TCellValue { return A.FileSize() + A.DataSize(); }},
      {ciMemory, "Memory", "AllocatedMemory", "memory", Right, Integer, true,
       [](E A, size_t) -> TCellValue {
         // Unknown when no look at the engine saw it.
         if (A.AllocatedMemory() == 0)
           return TCellValue();
         return A.AllocatedMemory();
       }},
      {ciOptions, "Options", "OptionCount", "options", Right, Integer, true,
       [](E A, size_t) -> TCellValue {
         // No list at all leaves the cell empty; a list with nothing in it gives 0.
         if (!A.Options())
           return TCellValue();
         return int32_t(A.Options()->size());
       }},
      {ciThreads, "Threads", "Threads", "threads", Right, Integer, true,
       [](E A, size_t) -> TCellValue { return Answered(A, A.Threads()); }},
      {ciHash, "Hash [MB]", "Hash", "hash", Right, Integer, true,
       [](E A, size_t) -> TCellValue { return Answered(A, A.Hash()); }},
      {ciVariants, "Variants", "Variants", "variants", Left, Text, true,
       [](E A, size_t) -> TCellValue { return A.Variants(); }},
      {ciInitializationTime, "Initialization Time [ms]", "InitializationTime", "init-time", Right,
       TColumnKind::ckMilliseconds, true,
       [](E A, size_t) -> TCellValue { return Answered(A, Milliseconds(A.InitializationTime())); }},
      {ciProtocolError, "Protocol Error", "ProtocolError", "protocol-error", Left, Text, true,
       [](E A, size_t) -> TCellValue { return A.ProtocolError(); }},
      {ciDepth1Moves, "Depth 1 Moves", "Depth1Moves", "depth1-moves", Left, Text, true,
       [](E A, size_t) -> TCellValue { return A.Depth1Moves(); }},
      {ciDepth1Nodes, "Depth 1 Nodes", "Depth1Nodes", "depth1-nodes", Left, Integer, true,
       [](E A, size_t) -> TCellValue { return Answered(A, A.Depth1Nodes()); }},
      {ciDepth2Moves, "Depth 2 Moves", "Depth2Moves", "depth2-moves", Left, Text, true,
       [](E A, size_t) -> TCellValue { return A.Depth2Moves(); }},
      {ciDepth2Nodes, "Depth 2 Nodes", "Depth2Nodes", "depth2-nodes", Left, Integer, true,
       [](E A, size_t) -> TCellValue { return Answered(A, A.Depth2Nodes()); }},
      {ciStatus, "Status", "Status", "status", Left, Text, true,
       [](E A, size_t) -> TCellValue { return A.Status(); }},
      {ciKind, "Kind", "Kind", "kind", Left, Text, false,
       [](E A, size_t) -> TCellValue { return A.Kind(); }},
      {ciSameAs, "Same As", "SameAs", "same-as", Left, Text, false,
       [](E A, size_t) -> TCellValue { return A.SameAs(); }},
      // What the last scan found new or changed; empty for what it did not.
      {ciChange, "Change", "Change", "change", Left, Text, false,
       [](E A, size_t) -> TCellValue {
         // The kind's name comes first, then what changed: with two entries a and b the text is
         // the name followed by ": a, b"; with no entries it is the name alone.
         std::string Text = ChangeKindName(A.Change().Kind);
         for (size_t I = 0; I < A.Change().What.size(); ++I)
           Text += (I == 0 ? ": " : ", ") + A.Change().What[I];
         return Text;
       }},
  };
  return Columns;
}

// AId is the index itself, with no search and no range check, so it must be an enumerator that has
// its row in the table.
const TCatalogueColumn &CatalogueColumn(TColumnId AId) {
  return CatalogueColumns()[size_t(AId)];
}

// Walks the columns in table order and returns the first match: "FileSize", "Executable Size" and
// "exe-size" all lead to the same column. The pointer leads into the static table, so the caller
// may keep it but must not free it.
const TCatalogueColumn *FindCatalogueColumn(std::string_view AName) {
  for (const TCatalogueColumn &Column : CatalogueColumns())
    if (SameTextAscii(AName, Column.Key) || SameTextAscii(AName, Column.Caption) ||
        SameTextAscii(AName, Column.Alias))
      return &Column;
  return nullptr;
}

} // namespace rw
