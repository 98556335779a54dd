// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueExport.h"

#include "catalogue/uEngineProtocol.h"
#include "options/uOptionValue.h"
#include "services/uDateTime.h"
#include "services/uParallel.h"
#include "services/uText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace rw {

namespace {

using TJson = nlohmann::ordered_json;

// UCI's stand-in for an empty text: "option name SyzygyPath type string
// default <empty>" means the path is empty.
constexpr std::string_view EmptyPlaceholder = "<empty>";

// The kinds for which OptionJson reads "<empty>" as an empty text; an option of another kind keeps
// those characters as they are.
bool IsTextKind(TArgumentKind AKind) {
  return AKind == TArgumentKind::akString || AKind == TArgumentKind::akDirectory ||
         AKind == TArgumentKind::akFileName;
}

// VisitOptionFields hands each field to Put, which picks the JSON form by the field's C++ type.
// The object keeps the order of insertion, so the keys come out in the order of the visit.
TJson OptionJson(const TOptionValue &AOption) {
  TJson Result;
  const bool Text = IsTextKind(AOption.Kind);
  // Put ignores the first of the two names it is given and uses the second as the JSON key.
  auto Put = [&Result, Text](const char *, const char *AKey, const auto &AField) {
    using TField = std::decay_t<decltype(AField)>;
    // The order of the tests matters: an optional string also has has_value, so it must be caught
    // before the general optional, or its "<empty>" would be kept. For a text option a default of
    // "<empty>" becomes "", while a default that is not set becomes null.
    if constexpr (std::is_same_v<TField, TArgumentKind>)
      Result[AKey] = OptionKindName(AField);
    else if constexpr (std::is_same_v<TField, std::string>)
      Result[AKey] = Text && AField == EmptyPlaceholder ? std::string() : AField;
    else if constexpr (std::is_same_v<TField, std::optional<std::string>>)
      Result[AKey] = !AField ? TJson(nullptr)
                             : TJson(Text && *AField == EmptyPlaceholder ? std::string() : *AField);
    else if constexpr (requires { AField.has_value(); })
      Result[AKey] = AField ? TJson(*AField) : TJson(nullptr);
    else
      Result[AKey] = AField;
  };
  VisitOptionFields(AOption, Put);
  return Result;
}

// Null while no probe reached the options; [] for an engine that has none.
TJson OptionsJson(const std::optional<TOptionValues> &AOptions) {
  if (!AOptions)
    return nullptr;
  // Made an array explicitly because a fresh TJson is null: an engine with an empty list would
  // otherwise look like one whose options were not reached.
  TJson Result = TJson::array();
  for (const TOptionValue &Option : *AOptions)
    Result.push_back(OptionJson(Option));
  return Result;
}

// When the executable was modified, as a UTC instant: from the listing's
// own clock where it has it, so that the text is the same in every time
// zone, whichever zone the catalogue was stored in; "" when unknown.
std::string ModifiedUtc(const TEngine &AEngine) {
  // A stamp of 0 counts as not known and leads to the stored local date-time instead.
  const int64_t Nanoseconds = AEngine.File().Identity.ModifiedNs;
  if (Nanoseconds != 0) {
    // Rounds down, also before 1970, where C++ division would round towards zero: -1500000000 ns
    // gives -1 with a negative remainder, so -2; -2000000000 ns has no remainder and stays -2.
    const int64_t Seconds = Nanoseconds / 1000000000 - (Nanoseconds % 1000000000 < 0 ? 1 : 0);
    return FormatUnixTimeUtc(time_t(Seconds));
  }
  return FormatLocalDateTimeAsUtc(AEngine.FileDateTime());
}

// A value as JSON: numbers as numbers, times as UTC instants, the unknown
// as null.
TJson JsonValue(const TCellValue &AValue) {
  switch (AValue.Type()) {
  case TCellType::ctEmpty:
    return nullptr;
  case TCellType::ctString:
    return AValue.AsString();
  case TCellType::ctBoolean:
    return AValue.AsBoolean();
  case TCellType::ctDouble:
    return AValue.AsDouble();
  // A date-time without a text becomes null, not "".
  case TCellType::ctDateTime: {
    const std::string Text = FormatLocalDateTimeAsUtc(AValue.AsDouble());
    return Text.empty() ? TJson(nullptr) : TJson(Text);
  }
  // Whatever is left is read as an integer. The split by sign keeps the full range: an unsigned
  // value above the signed maximum would turn negative through AsInt64.
  default:
    if (AValue.IsSigned())
      return AValue.AsInt64();
    return AValue.AsUInt64();
  }
}

// Builds one record: the schema version, then the columns in table order, then, with the probe,
// Options and LogFile. Without the probe those two keys and the probe's columns are absent, not
// null.
TJson EngineJson(const TEngine &AEngine, const TExportOptions &AOptions) {
  using enum TColumnId;
  TJson Item;
  Item["Schema"] = CatalogueSchemaVersion;
  for (const TCatalogueColumn *Column : ExportColumns(AOptions.WithProbe)) {
    switch (Column->Id) {
    case ciNumber: // the row's place in one output, no field of the engine
    case ciChange: // of one scan, not of the engine: "scan --changes" says it
      break;
    case ciProtocols:
      Item[Column->Key] = ProtocolNames(AEngine.SupportedProtocols());
      break;
    case ciVariants:
      Item[Column->Key] = TJson(VariantNames(AEngine.Variants()));
      break;
    // Does not go through JsonValue, because the cell holds only the local date-time and
    // ModifiedUtc prefers the file's own stamp.
    case ciModified: {
      const std::string Text = ModifiedUtc(AEngine);
      Item[Column->Key] = Text.empty() ? TJson(nullptr) : TJson(Text);
      break;
    }
    default:
      // Row 0 will do, since the row's index matters to ciNumber alone, which is skipped above.
      Item[Column->Key] = JsonValue(ExportValue(*Column, AEngine, 0));
    }
  }
  if (!AOptions.WithProbe)
    return Item;
  Item["Options"] = OptionsJson(AEngine.Options());
  // The map is keyed by the engine's address, so it must have been filled with the same objects
  // that are exported. A log found there takes the place of the engine's own log name.
  auto Kept = AOptions.KeptLogs.find(&AEngine);
  const std::string Log = Kept != AOptions.KeptLogs.end() ? Kept->second : AEngine.LogFileName();
  Item["LogFile"] = Log.empty() ? TJson(nullptr) : TJson(Log);
  return Item;
}

// Engine files may carry names that are not valid UTF-8: replace, never fail.
std::string JsonText(const TJson &AJson, int AIndent) {
  // The false leaves letters beyond ASCII as UTF-8 instead of escaping them. The library's default
  // error handler would throw on a byte that is not valid UTF-8.
  return AJson.dump(AIndent, ' ', false, TJson::error_handler_t::replace);
}

void AppendEscape(std::string &AResult, const char *AFormat, unsigned ACode) {
  char Buffer[8];
  std::snprintf(Buffer, sizeof(Buffer), AFormat, ACode);
  AResult += Buffer;
}

} // namespace

// The one choice of columns for both CSV and JSON. The pointers lead into the static table and
// stay valid after the call.
std::vector<const TCatalogueColumn *> ExportColumns(bool AWithProbe) {
  std::vector<const TCatalogueColumn *> Result;
  for (const TCatalogueColumn &Column : CatalogueColumns())
    if (AWithProbe || !Column.FromProbe)
      Result.push_back(&Column);
  return Result;
}

// Turns control characters into readable escapes, so that a value stays on one line; all other
// bytes, UTF-8 letters included, pass unchanged.
std::string VisibleText(std::string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  for (size_t I = 0; I < AText.size(); ++I) {
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative and pass the
    // test for being below 0x20.
    const unsigned char Char = AText[I];
    // The 0 at the end of the text lies outside 0x80 to 0x9F, so a lone last 0xC2 is copied as it
    // is.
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

// The column's value as the exports show it: a Hash or Threads of 0 becomes empty, and "a;b;"
// becomes "a;b".
TCellValue ExportValue(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow) {
  TCellValue Value = AColumn.Value(AEngine, ARow);
  // IsInteger is asked first because the cell is already empty for an engine that never answered.
  if ((AColumn.Id == TColumnId::ciHash || AColumn.Id == TColumnId::ciThreads) &&
      Value.IsInteger() && Value.AsUInt64() == 0)
    return TCellValue();
  // A list of variants is kept with a ";" after each; joined, none ends it.
  if (AColumn.Id == TColumnId::ciVariants && Value.AsString().ends_with(';'))
    return Value.AsString().substr(0, Value.AsString().size() - 1);
  return Value;
}

std::string CellText(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow) {
  return VisibleText(CellValueText(ExportValue(AColumn, AEngine, ARow), PlainCellLocale()));
}

// Differs from CellText in the modified time alone, which is the same UTC instant as in JSON, or
// "" when unknown.
std::string CsvCellText(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow) {
  if (AColumn.Id == TColumnId::ciModified)
    return ModifiedUtc(AEngine);
  return VisibleText(CellValueText(ExportValue(AColumn, AEngine, ARow), PlainCellLocale()));
}

// Quotes a field only when it needs it and doubles the quotes inside: a"b,c becomes "a""b,c".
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
    AOut << (Col > 0 ? "," : "")
         << CsvField(AOptions.KeyHeader ? Columns[Col]->Key : Columns[Col]->Caption);
  AOut << '\n';
  // The lines are made on every processor, a block at a time, and written
  // in order.
  constexpr size_t Block = 1024;
  std::vector<std::string> Lines;
  for (size_t First = 0; First < ARows.size(); First += Block) {
    // Empties every line as well as setting the number, because the loop below appends. 2500 rows
    // make blocks of 1024, 1024 and 452.
    Lines.assign(std::min(Block, ARows.size() - First), std::string());
    // Each call writes only its own Lines[K], so no lock is needed. The columns' functions can run
    // on several threads at once and must therefore only read the engine.
    ForEachIndex(Lines.size(), 0, [&](size_t K) {
      // The index in all of ARows, not in the block, so that the row numbers run on: the first row
      // of the second block is 1024 and shows 1025.
      const size_t Row = First + K;
      std::string &Line = Lines[K];
      for (size_t Col = 0; Col < Columns.size(); ++Col) {
        if (Col > 0)
          Line += ',';
        Line += CsvField(CsvCellText(*Columns[Col], *ARows[Row], Row));
      }
      Line += '\n';
    });
    for (const std::string &Line : Lines)
      AOut << Line;
  }
}

void WriteJson(std::ostream &AOut, const std::vector<const TEngine *> &ARows,
               const TExportOptions &AOptions) {
  // An array from the start, so that no rows give [] and not null. The whole document is built in
  // memory before any of it is written.
  TJson Result = TJson::array();
  for (const TEngine *Engine : ARows)
    Result.push_back(EngineJson(*Engine, AOptions));
  AOut << JsonText(Result, 2) << '\n';
}

void WriteJsonLine(std::ostream &AOut, const TEngine &AEngine, const TExportOptions &AOptions) {
  // An indent of -1 puts the record on a single line; line breaks inside its texts are escaped by
  // JSON.
  AOut << JsonText(EngineJson(AEngine, AOptions), -1) << '\n';
}

namespace {

struct TSchemaField {
  const char *Key;
  const char *Type;
  const char *Meaning;
};

// What each column's key holds, by column.
constexpr const char *ColumnMeaning[] = {
    "the row's place in the output (table and CSV only)",
    "the engine's name: its version information's product, else what it said",
    "the file version from the version information of a Windows engine",
    "the author the engine gave",
    "the engine's executable, absolute",
    "the protocols it answered in: XBoard, UCI",
    "when the executable was last modified",
    "the executable's size in bytes",
    "the bytes of the other files in its folder and below",
    "FileSize + DataSize",
    "the peak memory of its processes during the probe, in bytes",
    "how many options it offers",
    "the most threads its options allow; null when it offers none",
    "the most hash its options allow, in MB; null when it offers none",
    "the variants it plays besides standard chess",
    "the time to its first answer, in milliseconds",
    "what it said that broke its protocol",
    "the best move of the depth-1 search",
    "the nodes of the depth-1 search",
    "the best move of the depth-2 search",
    "the nodes of the depth-2 search",
    "\"OK\", or why not: \"Crashed (SIGSEGV) during the depth-1 search\"",
    "what kind of program it is: \"Windows x64\", \"Windows x86\"; \"\" for others",
    "the first engine whose executable is byte for byte the same",
    "what the last scan found new or changed (not in JSON: see scan --changes)",
};
// ColumnMeaning is read by column id, so a text must exist for every id. This checks the number of
// texts, not their order, and it names the last enumerator: a column added after ciChange must
// take its place here.
static_assert(std::size(ColumnMeaning) == size_t(TColumnId::ciChange) + 1);

// The JSON type of a column's key.
const char *ColumnType(const TCatalogueColumn &AColumn) {
  // Asked before the kind, because both columns are of kind ckText but EngineJson writes them as
  // arrays.
  switch (AColumn.Id) {
  case TColumnId::ciProtocols:
  case TColumnId::ciVariants:
    return "array of strings";
  default:
    break;
  }
  switch (AColumn.Kind) {
  case TColumnKind::ckInteger:
    return "integer or null";
  case TColumnKind::ckDateTime:
    return "UTC time (2022-11-03T22:41:02Z)";
  case TColumnKind::ckMilliseconds:
    return "number or null";
  case TColumnKind::ckText:
    break;
  }
  return "string";
}

// The keys JSON has beyond the columns.
constexpr TSchemaField JsonOnlyFields[] = {
    {"Schema", "integer", "the version of this schema"},
    {"Options", "array of objects or null",
     "every option: Shortcut, Kind, Value, Default, Min, Max, Captions; null when no probe "
     "reached the options"},
    {"LogFile", "string or null", "the traffic log of the probe"},
};

} // namespace

// Collects the JSON-only keys and the columns into one list of rows, then writes it as JSON or as
// a table; AWidth matters to the table only.
void WriteSchema(std::ostream &AOut, bool AJson, size_t AWidth) {
  struct TRow {
    std::string Key, Type, Caption, Alias, Meaning;
    bool InJson, InCsv, FromProbe;
  };
  std::vector<TRow> Rows;
  // Options and LogFile are marked as the probe's because EngineJson leaves them out without it.
  // The string_view makes the comparison one of text, not of pointers.
  for (const TSchemaField &Field : JsonOnlyFields)
    Rows.push_back({Field.Key, Field.Type, "", "", Field.Meaning, true, false,
                    std::string_view(Field.Key) != "Schema"});
  // The two ids marked as not in JSON are those EngineJson skips; the two places must change
  // together.
  for (const TCatalogueColumn &Column : CatalogueColumns())
    Rows.push_back({Column.Key, ColumnType(Column), Column.Caption, Column.Alias,
                    ColumnMeaning[size_t(Column.Id)],
                    Column.Id != TColumnId::ciNumber && Column.Id != TColumnId::ciChange, true,
                    Column.FromProbe});
  if (AJson) {
    TJson Fields = TJson::array();
    for (const TRow &Row : Rows) {
      TJson Field;
      Field["Key"] = Row.Key;
      Field["Type"] = Row.Type;
      Field["Caption"] = Row.Caption.empty() ? TJson(nullptr) : TJson(Row.Caption);
      Field["Alias"] = Row.Alias.empty() ? TJson(nullptr) : TJson(Row.Alias);
      Field["Json"] = Row.InJson;
      Field["Csv"] = Row.InCsv;
      Field["Probe"] = Row.FromProbe;
      Field["Meaning"] = Row.Meaning;
      Fields.push_back(std::move(Field));
    }
    TJson Schema;
    Schema["Schema"] = CatalogueSchemaVersion;
    Schema["Fields"] = std::move(Fields);
    AOut << JsonText(Schema, 2) << '\n';
    return;
  }
  AOut << "Schema " << CatalogueSchemaVersion
       << ": every record's keys. JSON has them all; CSV and --sort the columns'.\n\n";
  size_t KeyWidth = 0, TypeWidth = 0;
  for (const TRow &Row : Rows) {
    KeyWidth = std::max(KeyWidth, Row.Key.size());
    TypeWidth = std::max(TypeWidth, Row.Type.size());
  }
  // The meanings wrap within AWidth, below their own start; a terminal too
  // narrow for that keeps them whole.
  const size_t Indent = KeyWidth + 2 + TypeWidth + 2;
  // With an indent of 50, a width of 80 leaves 30 for the meaning, while 70 is not above 50 + 20
  // and gives 0, for no wrapping.
  const size_t Room = AWidth > Indent + 20 ? AWidth - Indent : 0;
  for (const TRow &Row : Rows) {
    std::string Meaning = Row.Meaning;
    if (!Row.InCsv)
      Meaning += " (JSON only)";
    else if (!Row.InJson)
      Meaning += " (not in JSON)";
    // The caption is named only where it differs from the key, as "Path" does from "FileName"; the
    // JSON-only keys have none.
    if (!Row.Caption.empty() && Row.Caption != Row.Key)
      Meaning += "; caption \"" + Row.Caption + "\"";
    // The subtractions cannot fall below zero, since both widths are the longest of all rows.
    std::string Line = Row.Key + std::string(KeyWidth + 2 - Row.Key.size(), ' ') + Row.Type +
                       std::string(TypeWidth + 2 - Row.Type.size(), ' ');
    const std::vector<std::string> Lines = WrappedLines(Meaning, Room);
    for (size_t I = 0; I < Lines.size(); ++I)
      AOut << (I == 0 ? Line : std::string(Indent, ' ')) << Lines[I] << '\n';
  }
}

} // namespace rw
