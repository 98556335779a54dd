// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uOptionValue.h"

#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "services/uExceptions.h"
#include "services/uText.h"

#include <algorithm>
#include <utility>

namespace rw {

namespace {

// Converts options both ways between live arguments and plain values, and kinds to and from their
// stored names. OptionValueOf reads an argument into text, bounds and captions; MakeKind builds
// the matching argument class from them, and MakeArgument adds the name. Both directions must
// agree on the text form of each kind, or an option changes on its way through. The table's order
// matters too, since name and kind lookups take the first match.
const std::pair<TArgumentKind, const char *> KindNames[] = {
    {TArgumentKind::akSwitch, "switch"},       {TArgumentKind::akNumericalInterval, "interval"},
    {TArgumentKind::akNumeric, "interval"},    {TArgumentKind::akString, "string"},
    {TArgumentKind::akDirectory, "directory"}, {TArgumentKind::akFileName, "filename"},
    {TArgumentKind::akButton, "button"},       {TArgumentKind::akCombo, "combo"},
    {TArgumentKind::akTime, "time"},
};

// A missing or empty text counts as 0; other text goes to StrToInt64.
int64_t Number(const std::optional<std::string> &AText) {
  return AText && !AText->empty() ? StrToInt64(*AText) : 0;
}

// The index of the first caption equal to the text; -1 for none.
int CaptionIndex(const std::vector<std::string> &ACaptions, const std::string &AText) {
  const auto Found = std::find(ACaptions.begin(), ACaptions.end(), AText);
  return Found == ACaptions.end() ? -1 : static_cast<int>(Found - ACaptions.begin());
}

// The inverse of CaptionIndex: -1 or an index past the end gives "". The sign is tested first
// because -1 cast to size_t would be a huge number.
std::string CaptionOf(const std::vector<std::string> &ACaptions, int AIndex) {
  return AIndex >= 0 && static_cast<size_t>(AIndex) < ACaptions.size() ? ACaptions[AIndex] : "";
}

// An absent default and an empty one both become "", so the argument no longer tells them apart.
template <class TArgument> std::unique_ptr<TCustomArgument> MakeText(const TOptionValue &AOption) {
  auto Result = std::make_unique<TArgument>();
  Result->SetDefaultValue(AOption.Default.value_or(""));
  Result->SetValue(AOption.Value);
  return Result;
}

std::unique_ptr<TCustomArgument> MakeKind(const TOptionValue &AOption) {
  switch (AOption.Kind) {
  case TArgumentKind::akSwitch: {
    auto Result = std::make_unique<TSwitchArgument>();
    // Only the exact text "true" switches it on; an absent default compares unequal and so gives
    // false.
    Result->SetDefaultValue(AOption.Default == "true");
    Result->SetValue(AOption.Value == "true");
    return Result;
  }
  case TArgumentKind::akNumeric:
  case TArgumentKind::akNumericalInterval: {
    // Both numeric kinds become an interval argument. A bound the option lacks leaves the one the
    // new argument starts with.
    auto Result = std::make_unique<TNumericalIntervalArgument>();
    if (AOption.Min)
      Result->NumericalInterval().SetMinimalValue(*AOption.Min);
    if (AOption.Max)
      Result->NumericalInterval().SetMaximalValue(*AOption.Max);
    Result->SetDefaultValue(Number(AOption.Default));
    Result->SetValue(Number(AOption.Value));
    return Result;
  }
  case TArgumentKind::akString:
    return MakeText<TStringArgument>(AOption);
  case TArgumentKind::akDirectory:
    return MakeText<TDirectoryArgument>(AOption);
  case TArgumentKind::akFileName:
    return MakeText<TFileNameArgument>(AOption);
  case TArgumentKind::akButton:
    return std::make_unique<TButtonArgument>();
  case TArgumentKind::akCombo: {
    auto Result = std::make_unique<TComboArgument>();
    const std::vector<std::string> Captions = AOption.Choices.value_or(std::vector<std::string>{});
    Result->SetCaptions(Captions);
    // The argument holds indexes, not texts: with captions Fast and Slow, the value "Slow" becomes
    // 1, and a text that is no caption becomes -1.
    Result->SetDefaultValue(CaptionIndex(Captions, AOption.Default.value_or("")));
    Result->SetValue(CaptionIndex(Captions, AOption.Value));
    return Result;
  }
  case TArgumentKind::akTime: {
    auto Result = std::make_unique<TTimeArgument>();
    Result->SetDefaultValue(static_cast<TTimeSpan>(Number(AOption.Default)));
    Result->SetValue(static_cast<TTimeSpan>(Number(AOption.Value)));
    return Result;
  }
  }
  // Every enumerator returns inside the switch, so only a Kind value outside the enumeration gets
  // here.
  return std::make_unique<TStringArgument>();
}

} // namespace

const char *OptionKindName(TArgumentKind AKind) {
  for (const auto &[Kind, Name] : KindNames)
    if (Kind == AKind)
      return Name;
  return "string";
}

// The match is exact, letter case included. "interval" stands in the table twice, and the first
// entry makes it read back as akNumericalInterval.
TArgumentKind OptionKindOf(std::string_view AName) {
  for (const auto &[Kind, Name] : KindNames)
    if (AName == Name)
      return Kind;
  throw EConvertError("unknown option kind \"" + std::string(AName) + "\"");
}

TOptionValue OptionValueOf(const TCustomArgument &AArgument) {
  TOptionValue Result;
  Result.Name = AArgument.Shortcut();
  // The two numeric kinds share one stored name, so folding them here keeps an option equal to
  // itself after its kind is written and read back.
  Result.Kind = AArgument.Kind() == TArgumentKind::akNumeric ? TArgumentKind::akNumericalInterval
                                                             : AArgument.Kind();
  if (auto *Combo = ArgumentAs<TComboArgument>(&AArgument)) {
    Result.Value = CaptionOf(Combo->Captions(), Combo->Value());
    Result.Default = CaptionOf(Combo->Captions(), Combo->DefaultValue());
    Result.Choices = Combo->Captions();
  } else if (auto *Time = ArgumentAs<TTimeArgument>(&AArgument)) {
    // The plain number rather than the argument's own text, because MakeKind reads a time back
    // through Number.
    Result.Value = std::to_string(Time->Value());
    Result.Default = std::to_string(Time->DefaultValue());
  } else if (AArgument.Kind() != TArgumentKind::akButton) {
    Result.Value = AArgument.GetValueAsString();
    Result.Default = AArgument.GetDefaultValueAsString();
  }
  // Not part of the chain above: an interval already has its value and default as text and gets
  // its bounds in addition.
  if (auto *Interval = ArgumentAs<TNumericalIntervalArgument>(&AArgument)) {
    Result.Min = Interval->NumericalInterval().MinimalValue();
    Result.Max = Interval->NumericalInterval().MaximalValue();
  }
  return Result;
}

TOptionValues OptionValuesOf(const TArguments &AArguments) {
  TOptionValues Result;
  Result.reserve(AArguments.DefinedCount());
  for (int I = 0; I < AArguments.DefinedCount(); ++I)
    Result.push_back(OptionValueOf(AArguments.Get(I)));
  return Result;
}

// The option holds no description, require state or change handler, so these stay as the new
// argument's constructor left them.
std::unique_ptr<TCustomArgument> MakeArgument(const TOptionValue &AOption) {
  std::unique_ptr<TCustomArgument> Result = MakeKind(AOption);
  Result->SetShortcut(AOption.Name);
  return Result;
}

std::unique_ptr<TArguments> MakeArguments(const TOptionValues &AOptions) {
  auto Result = std::make_unique<TArguments>();
  // The arguments below are handed over as unique_ptr and belong to the list anyway; the flag
  // extends this to those added later by pointer.
  Result->SetOwnsObjects(true);
  for (const TOptionValue &Option : AOptions)
    Result->Add(MakeArgument(Option));
  return Result;
}

} // namespace rw
