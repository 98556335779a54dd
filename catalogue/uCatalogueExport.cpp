// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueExport.h"

#include "catalogue/uEngineProtocol.h"
#include "options/uOptionValue.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace rw {

namespace {

using TJson = nlohmann::ordered_json;

TJson OptionJson(const TOptionValue &AOption) {
  TJson Result;
  auto Put = [&Result](const char *, const char *AKey, const auto &AField) {
    using TField = std::decay_t<decltype(AField)>;
    if constexpr (std::is_same_v<TField, TArgumentKind>)
      Result[AKey] = OptionKindName(AField);
    else if constexpr (requires { AField.has_value(); })
      Result[AKey] = AField ? TJson(*AField) : TJson(nullptr);
    else
      Result[AKey] = AField;
  };
  VisitOptionFields(AOption, Put);
  return Result;
}

// Null while no probe reached the options.
TJson OptionsJson(const std::optional<TOptionValues> &AOptions) {
  if (!AOptions)
    return nullptr;
  TJson Result = TJson::array();
  for (const TOptionValue &Option : *AOptions)
    Result.push_back(OptionJson(Option));
  return Result;
}

// A column's value as JSON: numbers as numbers, dates as their plain text.
TJson JsonValue(TColumnId AId, const TEngine &AEngine) {
  const TCellValue Value = CatalogueColumn(AId).Value(AEngine, 0);
  switch (Value.Type()) {
  case TCellType::ctEmpty:
    return nullptr;
  case TCellType::ctString:
    return Value.AsString();
  case TCellType::ctBoolean:
    return Value.AsBoolean();
  case TCellType::ctDouble:
    return Value.AsDouble();
  case TCellType::ctDateTime:
    return CellValueText(Value, PlainCellLocale());
  default:
    if (Value.IsSigned())
      return Value.AsInt64();
    return Value.AsUInt64();
  }
}

struct TJsonKey {
  const char *Key;
  TColumnId Column;
};

TJson EngineJson(const TEngine &AEngine, const TExportOptions &AOptions) {
  using enum TColumnId;
  static const TJsonKey FileKeys[] = {{"FileName", ciPath},         {"Name", ciName},
                                      {"Version", ciVersion},       {"Kind", ciKind},
                                      {"FileDateTime", ciModified}, {"FileSize", ciExecutableSize},
                                      {"DataSize", ciDataSize},     {"Author", ciAuthor},
                                      {"SameAs", ciSameAs}};
  static const TJsonKey ProbeKeys[] = {{"Status", ciStatus},
                                       {"InitializationTime", ciInitializationTime},
                                       {"ProtocolError", ciProtocolError},
                                       {"Hash", ciHash},
                                       {"Threads", ciThreads},
                                       {"AllocatedMemory", ciMemory},
                                       {"Depth1Moves", ciDepth1Moves},
                                       {"Depth1Nodes", ciDepth1Nodes},
                                       {"Depth2Moves", ciDepth2Moves},
                                       {"Depth2Nodes", ciDepth2Nodes},
                                       {"Variants", ciVariants}};
  TJson Item;
  for (const TJsonKey &Key : FileKeys)
    if (AOptions.WithProbe || !CatalogueColumn(Key.Column).FromProbe)
      Item[Key.Key] = JsonValue(Key.Column, AEngine);
  if (!AOptions.WithProbe)
    return Item;
  Item["SupportedProtocols"] = ProtocolNames(AEngine.SupportedProtocols());
  Item["Options"] = OptionsJson(AEngine.Options());
  for (const TJsonKey &Key : ProbeKeys)
    Item[Key.Key] = JsonValue(Key.Column, AEngine);
  auto Kept = AOptions.KeptLogs.find(&AEngine);
  Item["LogFile"] = Kept != AOptions.KeptLogs.end() ? Kept->second : AEngine.LogFileName();
  return Item;
}

// Engine files may carry names that are not valid UTF-8: replace, never fail.
std::string JsonText(const TJson &AJson, int AIndent) {
  return AJson.dump(AIndent, ' ', false, TJson::error_handler_t::replace);
}

void AppendEscape(std::string &AResult, const char *AFormat, unsigned ACode) {
  char Buffer[8];
  std::snprintf(Buffer, sizeof(Buffer), AFormat, ACode);
  AResult += Buffer;
}

} // namespace

std::vector<const TCatalogueColumn *> ExportColumns(bool AWithProbe) {
  std::vector<const TCatalogueColumn *> Result;
  for (const TCatalogueColumn &Column : CatalogueColumns())
    if (AWithProbe || !Column.FromProbe)
      Result.push_back(&Column);
  return Result;
}

std::string VisibleText(std::string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  for (size_t I = 0; I < AText.size(); ++I) {
    const unsigned char Char = AText[I];
    const unsigned char Next = I + 1 < AText.size() ? AText[I + 1] : 0;
    if (Char == '\t')
      Result += "\\t";
    else if (Char == '\n')
      Result += "\\n";
    else if (Char == '\r')
      Result += "\\r";
    else if (Char < 0x20 || Char == 0x7F)
      AppendEscape(Result, "\\x%02x", Char);
    else if (Char == 0xC2 && Next >= 0x80 && Next <= 0x9F) // U+0080 to U+009F
      AppendEscape(Result, "\\u%04x", AText[++I] & 0xFF);
    else
      Result += char(Char);
  }
  return Result;
}

std::string CellText(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow) {
  return VisibleText(CellValueText(AColumn.Value(AEngine, ARow), PlainCellLocale()));
}

std::string CsvField(const std::string &AText) {
  if (AText.find_first_of(",\"\r\n") == std::string::npos)
    return AText;
  std::string Result = "\"";
  for (char C : AText) {
    if (C == '"')
      Result += '"';
    Result += C;
  }
  return Result + '"';
}

void WriteCsv(std::ostream &AOut, const std::vector<const TEngine *> &ARows,
              const TExportOptions &AOptions) {
  const std::vector<const TCatalogueColumn *> Columns = ExportColumns(AOptions.WithProbe);
  for (size_t Col = 0; Col < Columns.size(); ++Col)
    AOut << (Col > 0 ? "," : "") << CsvField(Columns[Col]->Caption);
  AOut << '\n';
  for (size_t Row = 0; Row < ARows.size(); ++Row) {
    for (size_t Col = 0; Col < Columns.size(); ++Col)
      AOut << (Col > 0 ? "," : "") << CsvField(CellText(*Columns[Col], *ARows[Row], Row));
    AOut << '\n';
  }
}

void WriteJson(std::ostream &AOut, const std::vector<const TEngine *> &ARows,
               const TExportOptions &AOptions) {
  TJson Result = TJson::array();
  for (const TEngine *Engine : ARows)
    Result.push_back(EngineJson(*Engine, AOptions));
  AOut << JsonText(Result, 2) << '\n';
}

void WriteJsonLine(std::ostream &AOut, const TEngine &AEngine, const TExportOptions &AOptions) {
  AOut << JsonText(EngineJson(AEngine, AOptions), -1) << '\n';
}

} // namespace rw
