// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/uChangesOutput.h"

#include "catalogue/uCatalogueExport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace rw {

namespace {

// Turns a scan's changes into rows and prints them in the format asked for. WriteChanges takes the
// engines whose change kind is not ckNone, adds a row with just kind and path for each gone file,
// and sorts them all by path. JSON and CSV return early; other format names fall through to the
// aligned table.
struct TChangeRow {
  std::string Change;
  std::vector<std::string> What;
  std::string Name;
  std::string FileName;
};

std::string Joined(const std::vector<std::string> &AItems, const char *ASeparator) {
  std::string Result;
  for (const std::string &Item : AItems)
    Result += (Result.empty() ? "" : ASeparator) + Item;
  return Result;
}

std::string Padded(const std::string &AText, size_t AWidth) {
  // Widths by code point: the names are most often ASCII.
  size_t Length = 0;
  for (unsigned char C : AText)
    Length += (C & 0xC0) != 0x80 ? 1 : 0;
  // Without the test the size_t subtraction would wrap for text longer than AWidth; such text gets
  // no padding.
  return AText + std::string(AWidth > Length ? AWidth - Length : 0, ' ');
}

} // namespace

void WriteChanges(std::ostream &AOut, const std::vector<const TEngine *> &AEngines,
                  const std::vector<TFileName> &AGone, const std::string &AFormat) {
  std::vector<TChangeRow> Rows;
  for (const TEngine *Engine : AEngines)
    if (Engine->Change().Kind != TChangeKind::ckNone)
      Rows.push_back({ChangeKindName(Engine->Change().Kind), Engine->Change().What, Engine->Name(),
                      Engine->FileName()});
  for (const TFileName &FileName : AGone)
    Rows.push_back({ChangeKindName(TChangeKind::ckGone), {}, "", FileName});
  // Rows with equal paths keep their order, engines ahead of gone files.
  std::stable_sort(Rows.begin(), Rows.end(), [](const TChangeRow &A, const TChangeRow &B) {
    return A.FileName < B.FileName;
  });
  if (AFormat == "json" || AFormat == "jsonl") {
    nlohmann::ordered_json All = nlohmann::ordered_json::array();
    for (const TChangeRow &Row : Rows) {
      nlohmann::ordered_json Item;
      Item["Change"] = Row.Change;
      Item["What"] = Row.What;
      Item["Name"] = Row.Name;
      Item["FileName"] = Row.FileName;
      // File names may hold bytes that are not UTF-8, on which dump would throw by default;
      // replace writes U+FFFD instead.
      if (AFormat == "jsonl")
        AOut << Item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
      else
        All.push_back(std::move(Item));
    }
    // Without rows this still prints an empty array, while jsonl prints nothing.
    if (AFormat == "json")
      AOut << All.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return;
  }
  if (AFormat == "csv") {
    AOut << "Change,What,Name,Path\n";
    for (const TChangeRow &Row : Rows)
      AOut << Row.Change << ',' << CsvField(Joined(Row.What, ";")) << ',' << CsvField(Row.Name)
           << ',' << CsvField(Row.FileName) << '\n';
    return;
  }
  if (Rows.empty()) {
    AOut << "No engine changed since the last scan.\n";
    return;
  }
  // Starts at the length of the headings. size() counts bytes, never fewer than the code points
  // Padded counts, so a column can be too wide but not too narrow: "é" measures 2 and fills 1.
  size_t WhatWidth = 4, NameWidth = 4;
  for (const TChangeRow &Row : Rows) {
    WhatWidth = std::max(WhatWidth, Joined(Row.What, ", ").size());
    NameWidth = std::max(NameWidth, Row.Name.size());
  }
  AOut << Padded("Change", 8) << Padded("What", WhatWidth + 2) << Padded("Name", NameWidth + 2)
       << "Path\n";
  for (const TChangeRow &Row : Rows)
    AOut << Padded(Row.Change, 8) << Padded(Joined(Row.What, ", "), WhatWidth + 2)
         << Padded(Row.Name, NameWidth + 2) << Row.FileName << '\n';
}

} // namespace rw
