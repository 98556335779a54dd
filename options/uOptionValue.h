// SPDX-License-Identifier: GPL-3.0-or-later
// An engine option as a plain value: what a probe learns, the catalogue
// keeps, the store writes and the exports print. The options dialog edits an
// option as an argument, and converts at its edge.
#pragma once

#include "options/uCustomArgument.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

class TArguments;

struct TOptionValue {
  std::string Name;
  // A number announced without bounds is kept as a range with none.
  TArgumentKind Kind = TArgumentKind::akString;
  // The option's text: "true"/"false" for a switch, a decimal number for a
  // number (main-timer ticks for a time), the chosen caption for a combo
  // ("" when none is chosen), "" for a button.
  std::string Value;
  // The default in the same form; none for a button.
  std::optional<std::string> Default;
  // A number's range; none for other kinds.
  std::optional<int64_t> Min;
  std::optional<int64_t> Max;
  // A combo's captions in the engine's order; none for other kinds.
  std::optional<std::vector<std::string>> Choices;
  bool operator==(const TOptionValue &) const = default;
};

using TOptionValues = std::vector<TOptionValue>;

// The name under which a kind is stored and exported ("switch", "interval",
// "string", "directory", "filename", "button", "combo", "time"). The names
// are part of the file formats: they stay whatever the window calls a kind.
const char *OptionKindName(TArgumentKind AKind);
// The kind of such a name; raises EConvertError for an unknown one.
TArgumentKind OptionKindOf(std::string_view AName);

TOptionValue OptionValueOf(const TCustomArgument &AArgument);
TOptionValues OptionValuesOf(const TArguments &AArguments);

// The argument that edits the option: kind, value, default, range and
// captions as the value says.
std::unique_ptr<TCustomArgument> MakeArgument(const TOptionValue &AOption);
// A list that owns such arguments, in the options' order.
std::unique_ptr<TArguments> MakeArguments(const TOptionValues &AOptions);

// Every field of an option with the names the store's columns and the JSON
// keys give it, so that both write and read one set of fields the same way.
template <class TOption, class TVisit> void VisitOptionFields(TOption &AOption, TVisit &&AVisit) {
  AVisit("name", "Shortcut", AOption.Name);
  AVisit("kind", "Kind", AOption.Kind);
  AVisit("value", "Value", AOption.Value);
  AVisit("default_value", "Default", AOption.Default);
  AVisit("minimum", "Min", AOption.Min);
  AVisit("maximum", "Max", AOption.Max);
  AVisit("captions", "Captions", AOption.Choices);
}

} // namespace rw
