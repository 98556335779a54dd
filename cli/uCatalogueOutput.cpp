#include "cli/uCatalogueOutput.h"

#include "options/uArgumentKinds.h"
#include "options/uArguments.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace rw {

namespace {

std::string ProtocolsText(const TEngine &AEngine) {
  std::string Result;
  if (AEngine.SupportedProtocols().Contains(TEngineProtocol::epXBoard))
    Result = "XBoard";
  if (AEngine.SupportedProtocols().Contains(TEngineProtocol::epUCI))
    Result += Result.empty() ? "UCI" : ";UCI";
  return Result;
}

std::string Number(uint64_t AValue) { return std::to_string(AValue); }

// Milliseconds with at most three decimals, trailing zeros cut.
std::string Milliseconds(TTimeSpan ATicks) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof(Buffer), "%.3f", TimeSpanToFloatMilliseconds(ATicks));
  std::string Text = Buffer;
  while (Text.back() == '0')
    Text.pop_back();
  if (Text.back() == '.')
    Text.pop_back();
  return Text;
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
      Cells[Row].push_back(AColumns[Col]->Cell(*Engines[Row], Row));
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
      Line += AColumns[Col]->RightAligned ? Pad + Text : Text + Pad;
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
      AOut << (Col > 0 ? "," : "") << CsvField(AColumns[Col]->Cell(*Engines[Row], Row));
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

void WriteJson(std::ostream &AOut, const TRookwell &ACatalogue,
               const TCatalogueOutputOptions &AOptions) {
  nlohmann::ordered_json Result = nlohmann::ordered_json::array();
  for (const auto &Engine : ACatalogue.Engines()) {
    nlohmann::ordered_json Item;
    Item["FileName"] = Engine->FileName();
    Item["Name"] = Engine->Name();
    Item["Version"] = Engine->Version();
    Item["FileDateTime"] = FormatDateTimeISO(Engine->FileDateTime());
    Item["FileSize"] = Engine->FileSize();
    Item["DataSize"] = Engine->DataSize();
    {
      Item["Author"] = Engine->Author();
      nlohmann::ordered_json Protocols = nlohmann::ordered_json::array();
      if (Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard))
        Protocols.push_back("XBoard");
      if (Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI))
        Protocols.push_back("UCI");
      Item["SupportedProtocols"] = Protocols;
      Item["Options"] = OptionsJson(Engine->Options());
      Item["InitializationTime"] = TimeSpanToFloatMilliseconds(Engine->InitializationTime());
      Item["ProtocolError"] = Engine->ProtocolError();
      Item["Hash"] = Engine->Hash();
      Item["Threads"] = Engine->Threads();
      Item["AllocatedMemory"] = Engine->AllocatedMemory();
      Item["Depth1Moves"] = Engine->Depth1Moves();
      Item["Depth1Nodes"] = Engine->Depth1Nodes();
      Item["Depth2Moves"] = Engine->Depth2Moves();
      Item["Depth2Nodes"] = Engine->Depth2Nodes();
      Item["Variants"] = Engine->Variants();
      std::string LogFile = Engine->LogFileName();
      auto Kept = AOptions.KeptLogs.find(Engine.get());
      if (Kept != AOptions.KeptLogs.end())
        LogFile = Kept->second;
      Item["LogFile"] = LogFile;
    }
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

const std::vector<TCatalogueColumn> &CatalogueColumns() {
  using E = const TEngine &;
  static const std::vector<TCatalogueColumn> Columns = {
      {"#", true, false, [](E, size_t ARow) { return Number(ARow + 1); }},
      {"Name", false, false, [](E A, size_t) { return A.Name(); }},
      {"Version", false, false, [](E A, size_t) { return A.Version(); }},
      {"Author", false, true, [](E A, size_t) { return A.Author(); }},
      {"Path", false, false, [](E A, size_t) { return A.FileName(); }},
      {"Protocols", false, true, [](E A, size_t) { return ProtocolsText(A); }},
      {"Modified", false, false, [](E A, size_t) { return FormatDateTimeISO(A.FileDateTime()); }},
      {"Executable Size", true, false, [](E A, size_t) { return Number(A.FileSize()); }},
      {"Data Size", true, false, [](E A, size_t) { return Number(A.DataSize()); }},
      {"Total Size", true, false,
       [](E A, size_t) { return Number(A.FileSize() + A.DataSize()); }},
      {"Memory", true, true, [](E A, size_t) { return Number(A.AllocatedMemory()); }},
      {"Options", true, true,
       [](E A, size_t) { return A.Options() ? Number(A.Options()->DefinedCount()) : std::string(); }},
      {"Threads", true, true, [](E A, size_t) { return Number(A.Threads()); }},
      {"Hash [MB]", true, true, [](E A, size_t) { return Number(A.Hash()); }},
      {"Variants", false, true, [](E A, size_t) { return A.Variants(); }},
      {"Initialization Time [ms]", true, true,
       [](E A, size_t) { return Milliseconds(A.InitializationTime()); }},
      {"Protocol Error", false, true, [](E A, size_t) { return A.ProtocolError(); }},
      {"Depth 1 Moves", false, true, [](E A, size_t) { return A.Depth1Moves(); }},
      {"Depth 1 Nodes", false, true, [](E A, size_t) { return Number(A.Depth1Nodes()); }},
      {"Depth 2 Moves", false, true, [](E A, size_t) { return A.Depth2Moves(); }},
      {"Depth 2 Nodes", false, true, [](E A, size_t) { return Number(A.Depth2Nodes()); }},
  };
  return Columns;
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
