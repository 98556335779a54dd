#include "catalogue/uCatalogueColumns.h"

#include "options/uArguments.h"
#include "platform/uAscii.h"

#include <cstdio>

namespace rw {

namespace {

// Milliseconds with at most three decimals, trailing zeros cut.
std::string Milliseconds(double AValue) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof(Buffer), "%.3f", AValue);
  std::string Text = Buffer;
  while (Text.back() == '0')
    Text.pop_back();
  if (Text.back() == '.')
    Text.pop_back();
  return Text;
}

// A figure only a probe that got an answer can give: empty, not 0, for an
// engine that never answered.
TColumnValue Answered(const TEngine &AEngine, TColumnValue AValue) {
  return AEngine.SupportedProtocols().Empty() ? TColumnValue() : AValue;
}

} // namespace

const std::vector<TCatalogueColumn> &CatalogueColumns() {
  using E = const TEngine &;
  using enum TColumnId;
  constexpr TColumnAlignment Left = TColumnAlignment::caLeft;
  constexpr TColumnAlignment Right = TColumnAlignment::caRight;
  constexpr TColumnKind Text = TColumnKind::ckText;
  constexpr TColumnKind Integer = TColumnKind::ckInteger;
  static const std::vector<TCatalogueColumn> Columns = {
      {ciNumber, "#", "number", Right, Integer, false,
       [](E, size_t ARow) -> TColumnValue { return int32_t(ARow + 1); }},
      {ciName, "Name", "name", Left, Text, false,
       [](E A, size_t) -> TColumnValue { return A.Name(); }},
      {ciVersion, "Version", "version", Left, Text, false,
       [](E A, size_t) -> TColumnValue { return A.Version(); }},
      {ciAuthor, "Author", "author", Left, Text, true,
       [](E A, size_t) -> TColumnValue { return A.Author(); }},
      {ciPath, "Path", "path", Left, Text, false,
       [](E A, size_t) -> TColumnValue { return A.FileName(); }},
      {ciProtocols, "Protocols", "protocols", Left, Text, true,
       [](E A, size_t) -> TColumnValue { return ProtocolsText(A.SupportedProtocols()); }},
      {ciModified, "Modified", "modified", Left, TColumnKind::ckDateTime, false,
       [](E A, size_t) -> TColumnValue { return A.FileDateTime(); }},
      {ciExecutableSize, "Executable Size", "exe-size", Right, Integer, false,
       [](E A, size_t) -> TColumnValue { return A.FileSize(); }},
      {ciDataSize, "Data Size", "data-size", Right, Integer, false,
       [](E A, size_t) -> TColumnValue { return A.DataSize(); }},
      {ciTotalSize, "Total Size", "size", Right, Integer, false,
       [](E A, size_t) -> TColumnValue { return A.FileSize() + A.DataSize(); }},
      {ciMemory, "Memory", "memory", Right, Integer, true,
       [](E A, size_t) -> TColumnValue {
         // Unknown when no look at the engine saw it.
         if (A.AllocatedMemory() == 0)
           return std::monostate();
         return A.AllocatedMemory();
       }},
      {ciOptions, "Options", "options", Right, Integer, true,
       [](E A, size_t) -> TColumnValue {
         if (!A.Options())
           return std::monostate();
         return int32_t(A.Options()->size());
       }},
      {ciThreads, "Threads", "threads", Right, Integer, true,
       [](E A, size_t) -> TColumnValue { return Answered(A, A.Threads()); }},
      {ciHash, "Hash [MB]", "hash", Right, Integer, true,
       [](E A, size_t) -> TColumnValue { return Answered(A, A.Hash()); }},
      {ciVariants, "Variants", "variants", Left, Text, true,
       [](E A, size_t) -> TColumnValue { return A.Variants(); }},
      {ciInitializationTime, "Initialization Time [ms]", "init-time", Right,
       TColumnKind::ckMilliseconds, true,
       [](E A, size_t) -> TColumnValue {
         return Answered(A, TimeSpanToFloatMilliseconds(A.InitializationTime()));
       }},
      {ciProtocolError, "Protocol Error", "protocol-error", Left, Text, true,
       [](E A, size_t) -> TColumnValue { return A.ProtocolError(); }},
      {ciDepth1Moves, "Depth 1 Moves", "depth1-moves", Left, Text, true,
       [](E A, size_t) -> TColumnValue { return A.Depth1Moves(); }},
      {ciDepth1Nodes, "Depth 1 Nodes", "depth1-nodes", Left, Integer, true,
       [](E A, size_t) -> TColumnValue { return Answered(A, A.Depth1Nodes()); }},
      {ciDepth2Moves, "Depth 2 Moves", "depth2-moves", Left, Text, true,
       [](E A, size_t) -> TColumnValue { return A.Depth2Moves(); }},
      {ciDepth2Nodes, "Depth 2 Nodes", "depth2-nodes", Left, Integer, true,
       [](E A, size_t) -> TColumnValue { return Answered(A, A.Depth2Nodes()); }},
      {ciStatus, "Status", "status", Left, Text, true,
       [](E A, size_t) -> TColumnValue { return A.Status(); }},
      {ciKind, "Kind", "kind", Left, Text, false,
       [](E A, size_t) -> TColumnValue { return A.Kind(); }},
  };
  return Columns;
}

const TCatalogueColumn &CatalogueColumn(TColumnId AId) {
  return CatalogueColumns()[size_t(AId)];
}

const TCatalogueColumn *FindCatalogueColumn(std::string_view AName) {
  for (const TCatalogueColumn &Column : CatalogueColumns())
    if (SameTextAscii(AName, Column.Caption) || SameTextAscii(AName, Column.Key))
      return &Column;
  return nullptr;
}

std::string ColumnText(const TCatalogueColumn &AColumn, const TColumnValue &AValue) {
  return std::visit(
      [&AColumn](const auto &AItem) -> std::string {
        using T = std::decay_t<decltype(AItem)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return {};
        else if constexpr (std::is_same_v<T, std::string>)
          return AItem;
        else if constexpr (std::is_same_v<T, double>)
          return AColumn.Kind == TColumnKind::ckDateTime ? FormatDateTimeISO(AItem)
                                                         : Milliseconds(AItem);
        else
          return std::to_string(AItem);
      },
      AValue);
}

} // namespace rw
