#include "cli/uCatalogueOutput.h"

#include "options/uArgumentKinds.h"
#include "options/uArguments.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace rw {

namespace {

std::string CellText(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow) {
  return ColumnText(AColumn, AColumn.Value(AEngine, ARow));
}

// Display width of UTF-8 text: one column per code point.
size_t TextWidth(const std::string &AText) {
  size_t Width = 0;
  for (unsigned char C : AText)
    if ((C & 0xC0) != 0x80)
      ++Width;
  return Width;
}

void WriteTable(std::ostream &AOut, const TRookwell &ACatalogue,
                const std::vector<const TCatalogueColumn *> &AColumns) {
  const auto &Engines = ACatalogue.Engines();
  std::vector<std::vector<std::string>> Cells(Engines.size());
  std::vector<size_t> Widths;
  for (const TCatalogueColumn *Column : AColumns)
    Widths.push_back(TextWidth(Column->Caption));
  for (size_t Row = 0; Row < Engines.size(); ++Row) {
    for (size_t Col = 0; Col < AColumns.size(); ++Col) {
      Cells[Row].push_back(CellText(*AColumns[Col], *Engines[Row], Row));
      Widths[Col] = std::max(Widths[Col], TextWidth(Cells[Row].back()));
    }
  }
  auto WriteRow = [&](auto CellAt) {
    std::string Line;
    for (size_t Col = 0; Col < AColumns.size(); ++Col) {
      const std::string Text = CellAt(Col);
      std::string Pad(Widths[Col] - TextWidth(Text), ' ');
      if (Col > 0)
        Line += "  ";
      Line += AColumns[Col]->Alignment == TColumnAlignment::caRight ? Pad + Text : Text + Pad;
    }
    while (!Line.empty() && Line.back() == ' ')
      Line.pop_back();
    AOut << Line << '\n';
  };
  WriteRow([&](size_t Col) { return std::string(AColumns[Col]->Caption); });
  for (size_t Row = 0; Row < Engines.size(); ++Row)
    WriteRow([&](size_t Col) { return Cells[Row][Col]; });
}

void WriteCsv(std::ostream &AOut, const TRookwell &ACatalogue,
              const std::vector<const TCatalogueColumn *> &AColumns) {
  for (size_t Col = 0; Col < AColumns.size(); ++Col)
    AOut << (Col > 0 ? "," : "") << CsvField(AColumns[Col]->Caption);
  AOut << '\n';
  const auto &Engines = ACatalogue.Engines();
  for (size_t Row = 0; Row < Engines.size(); ++Row) {
    for (size_t Col = 0; Col < AColumns.size(); ++Col)
      AOut << (Col > 0 ? "," : "") << CsvField(CellText(*AColumns[Col], *Engines[Row], Row));
    AOut << '\n';
  }
}

const char *ArgumentKind(const TCustomArgument &AArgument) {
  switch (AArgument.Kind()) {
  case TArgumentKind::akSwitch:
    return "switch";
  case TArgumentKind::akNumericalInterval:
    return "interval";
  case TArgumentKind::akDirectory:
    return "directory";
  case TArgumentKind::akFileName:
    return "filename";
  case TArgumentKind::akString:
    return "string";
  case TArgumentKind::akButton:
    return "button";
  case TArgumentKind::akCombo:
    return "combo";
  case TArgumentKind::akTime:
    return "time";
  case TArgumentKind::akNumeric:
    break;
  }
  return "unknown";
}

nlohmann::ordered_json OptionsJson(const std::shared_ptr<TArguments> &AOptions) {
  if (!AOptions)
    return nullptr;
  nlohmann::ordered_json Result = nlohmann::ordered_json::array();
  for (int I = 0; I < AOptions->DefinedCount(); ++I) {
    const TCustomArgument &Argument = AOptions->Get(I);
    nlohmann::ordered_json Item;
    Item["Shortcut"] = Argument.Shortcut();
    Item["Kind"] = ArgumentKind(Argument);
    Item["Value"] = Argument.GetValueAsString();
    if (Argument.Kind() == TArgumentKind::akButton)
      Item["Default"] = nullptr;
    else
      Item["Default"] = Argument.GetDefaultValueAsString();
    if (auto *Interval = ArgumentAs<TNumericalIntervalArgument>(&Argument)) {
      Item["Min"] = Interval->NumericalInterval().MinimalValue();
      Item["Max"] = Interval->NumericalInterval().MaximalValue();
    } else {
      Item["Min"] = nullptr;
      Item["Max"] = nullptr;
    }
    if (auto *Combo = ArgumentAs<TComboArgument>(&Argument))
      Item["Captions"] = Combo->Captions();
    else
      Item["Captions"] = nullptr;
    Result.push_back(std::move(Item));
  }
  return Result;
}

// A column's value as JSON: dates as their text, numbers as numbers.
nlohmann::ordered_json JsonValue(TColumnId AId, const TEngine &AEngine) {
  const TCatalogueColumn &Column = CatalogueColumn(AId);
  const TColumnValue Value = Column.Value(AEngine, 0);
  if (Column.Kind == TColumnKind::ckDateTime)
    return ColumnText(Column, Value);
  return std::visit(
      [](const auto &AItem) -> nlohmann::ordered_json {
        if constexpr (std::is_same_v<std::decay_t<decltype(AItem)>, std::monostate>)
          return nullptr;
        else
          return AItem;
      },
      Value);
}

struct TJsonKey {
  const char *Key;
  TColumnId Column;
};

void WriteJson(std::ostream &AOut, const TRookwell &ACatalogue,
               const TCatalogueOutputOptions &AOptions) {
  using enum TColumnId;
  static const TJsonKey FileKeys[] = {{"FileName", ciPath},
                                      {"Name", ciName},
                                      {"Version", ciVersion},
                                      {"FileDateTime", ciModified},
                                      {"FileSize", ciExecutableSize},
                                      {"DataSize", ciDataSize},
                                      {"Author", ciAuthor}};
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
  nlohmann::ordered_json Result = nlohmann::ordered_json::array();
  for (const auto &Engine : ACatalogue.Engines()) {
    nlohmann::ordered_json Item;
    for (const TJsonKey &Key : FileKeys)
      Item[Key.Key] = JsonValue(Key.Column, *Engine);
    Item["SupportedProtocols"] = ProtocolNames(Engine->SupportedProtocols());
    Item["Options"] = OptionsJson(Engine->Options());
    for (const TJsonKey &Key : ProbeKeys)
      Item[Key.Key] = JsonValue(Key.Column, *Engine);
    std::string LogFile = Engine->LogFileName();
    auto Kept = AOptions.KeptLogs.find(Engine.get());
    if (Kept != AOptions.KeptLogs.end())
      LogFile = Kept->second;
    Item["LogFile"] = LogFile;
    Result.push_back(std::move(Item));
  }
  // Engine files may carry names that are not valid UTF-8: replace, never fail.
  AOut << Result.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

} // namespace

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

void WriteCatalogue(std::ostream &AOut, const TRookwell &ACatalogue,
                    const TCatalogueOutputOptions &AOptions) {
  std::vector<const TCatalogueColumn *> Columns;
  for (const TCatalogueColumn &Column : CatalogueColumns())
    if (AOptions.WithProbe || !Column.FromProbe)
      Columns.push_back(&Column);
  switch (AOptions.Format) {
  case TOutputFormat::ofTable:
    WriteTable(AOut, ACatalogue, Columns);
    break;
  case TOutputFormat::ofCsv:
    WriteCsv(AOut, ACatalogue, Columns);
    break;
  case TOutputFormat::ofJson:
    WriteJson(AOut, ACatalogue, AOptions);
    break;
  }
}

} // namespace rw
