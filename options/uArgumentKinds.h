// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of argument: switch, number in a set, text, folder, file name,
// button, choice among captions, and time. Each class's Holds tells whether
// an argument of a kind is one of that class (or of a class derived from it).
#pragma once

#include "options/uCustomArgument.h"
#include "options/uNumericalInterval.h"
#include "services/uMainTimer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rw {

// A Boolean flag; given alone on a command line it means true.
class TSwitchArgument : public TCustomArgument {
public:
  explicit TSwitchArgument(std::string AShortcut = {}, std::string ADescription = "???");
  static bool Holds(TArgumentKind AKind) { return AKind == TArgumentKind::akSwitch; }
  TArgumentKind Kind() const override { return TArgumentKind::akSwitch; }

  // Read without marking the argument used.
  bool Value() const { return FValue; }
  void SetValue(bool AValue);
  bool DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(bool AValue) { FDefaultValue = AValue; }

  std::string GetSyntax() const override { return {}; }
  bool IsDefault() const override { return FValue == FDefaultValue; }
  void SetDefault() override { FValue = FDefaultValue; }
  std::string GetRequired() const override { return {}; }
  std::string GetRequiredOrOptional() const override { return {}; }
  std::string GetValueAsString() const override { return FValue ? "true" : "false"; }
  std::string GetDefaultValueAsString() const override { return FDefaultValue ? "true" : "false"; }
  // Empty, "true" or "1" (any letter case) is true; "false" or "0" false.
  void SetValueFromString(const std::string &AValue) override;

private:
  bool FValue = false;
  bool FDefaultValue = false;
};

// A whole number that must lie in a set, which the subclass supplies.
class TNumericArgument : public TCustomArgument {
public:
  using TCustomArgument::TCustomArgument;
  static bool Holds(TArgumentKind AKind) {
    return AKind == TArgumentKind::akNumeric || AKind == TArgumentKind::akNumericalInterval;
  }
  TArgumentKind Kind() const override { return TArgumentKind::akNumeric; }

  // Reading the value marks the argument used.
  int64_t Value() const;
  void SetValue(int64_t AValue);
  int64_t DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(int64_t AValue) { FDefaultValue = AValue; }
  virtual const TNumericalSet &NumericalSet() const = 0;

  std::string GetSyntax() const override;
  bool IsDefault() const override { return FValue == FDefaultValue; }
  void SetDefault() override { FValue = FDefaultValue; }
  std::string GetValueAsString() const override;
  std::string GetDefaultValueAsString() const override;
  // Stores the number first and only then checks it against the set, so an
  // out-of-range value stays stored when the error is raised.
  void SetValueFromString(const std::string &AValue) override;

private:
  int64_t FValue = 0;
  int64_t FDefaultValue = 0;
};

class TNumericalIntervalArgument : public TNumericArgument {
public:
  using TNumericArgument::TNumericArgument;
  static bool Holds(TArgumentKind AKind) { return AKind == TArgumentKind::akNumericalInterval; }
  TArgumentKind Kind() const override { return TArgumentKind::akNumericalInterval; }

  // The bounds are the creator's to set; a new interval spans all of Int64.
  TNumericalInterval &NumericalInterval() { return FNumericalInterval; }
  const TNumericalInterval &NumericalInterval() const { return FNumericalInterval; }
  const TNumericalSet &NumericalSet() const override { return FNumericalInterval; }

private:
  TNumericalInterval FNumericalInterval;
};

class TStringArgument : public TCustomArgument {
public:
  using TCustomArgument::TCustomArgument;
  static bool Holds(TArgumentKind AKind) {
    return AKind == TArgumentKind::akString || AKind == TArgumentKind::akDirectory ||
           AKind == TArgumentKind::akFileName;
  }
  TArgumentKind Kind() const override { return TArgumentKind::akString; }

  // Reading the value marks the argument used.
  const std::string &Value() const;
  void SetValue(const std::string &AValue);
  const std::string &DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(std::string AValue) { FDefaultValue = std::move(AValue); }

  std::string GetSyntax() const override { return "<text>"; }
  bool IsDefault() const override { return FValue == FDefaultValue; }
  void SetDefault() override { FValue = FDefaultValue; }
  std::string GetValueAsString() const override { return Value(); }
  std::string GetDefaultValueAsString() const override { return FDefaultValue; }
  void SetValueFromString(const std::string &AValue) override { SetValue(AValue); }

protected:
  // Stores without firing OnChange.
  void StoreValue(std::string AValue) { FValue = std::move(AValue); }

private:
  std::string FValue;
  std::string FDefaultValue;
};

// A string argument whose text names a path. Relative texts are taken from
// the base folder, the working folder at program start unless set.
class TPathArgument : public TStringArgument {
public:
  using TStringArgument::TStringArgument;
  static bool Holds(TArgumentKind AKind) {
    return AKind == TArgumentKind::akDirectory || AKind == TArgumentKind::akFileName;
  }

  bool MustExists() const { return FMustExists; }
  void SetMustExists(bool AValue) { FMustExists = AValue; }
  // Empty means the working folder at program start.
  const std::string &BaseFolder() const { return FBaseFolder; }
  void SetBaseFolder(std::string AValue) { FBaseFolder = std::move(AValue); }

protected:
  std::string Resolve(const std::string &AText) const;

private:
  bool FMustExists = true;
  std::string FBaseFolder;
};

class TDirectoryArgument : public TPathArgument {
public:
  using TPathArgument::TPathArgument;
  static bool Holds(TArgumentKind AKind) { return AKind == TArgumentKind::akDirectory; }
  TArgumentKind Kind() const override { return TArgumentKind::akDirectory; }

  std::string GetSyntax() const override { return "<directory>"; }
  // Stores the full path with a trailing "/", without firing OnChange.
  void SetValueFromString(const std::string &AValue) override;
};

class TFileNameArgument : public TPathArgument {
public:
  using TPathArgument::TPathArgument;
  static bool Holds(TArgumentKind AKind) { return AKind == TArgumentKind::akFileName; }
  TArgumentKind Kind() const override { return TArgumentKind::akFileName; }

  // The folder against which the existence test resolves the text; empty
  // means the program's own folder.
  const std::string &ProgramFolder() const { return FProgramFolder; }
  void SetProgramFolder(std::string AValue) { FProgramFolder = std::move(AValue); }

  std::string GetSyntax() const override { return "<filename>"; }
  // Stores the full path, without firing OnChange.
  void SetValueFromString(const std::string &AValue) override;

private:
  std::string FProgramFolder;
};

// An action without a value; setting it from any text fires OnChange.
class TButtonArgument : public TCustomArgument {
public:
  using TCustomArgument::TCustomArgument;
  static bool Holds(TArgumentKind AKind) { return AKind == TArgumentKind::akButton; }
  TArgumentKind Kind() const override { return TArgumentKind::akButton; }

  std::string GetSyntax() const override { return {}; }
  bool IsDefault() const override { return true; }
  void SetDefault() override {}
  std::string GetValueAsString() const override { return {}; }
  std::string GetDefaultValueAsString() const override { return {}; }
  void SetValueFromString(const std::string &AValue) override;
};

// One of a list of captions; the value is an index, -1 for none.
class TComboArgument : public TCustomArgument {
public:
  using TCustomArgument::TCustomArgument;
  static bool Holds(TArgumentKind AKind) { return AKind == TArgumentKind::akCombo; }
  TArgumentKind Kind() const override { return TArgumentKind::akCombo; }

  const std::vector<std::string> &Captions() const { return FCaptions; }
  void SetCaptions(std::vector<std::string> AValue) { FCaptions = std::move(AValue); }
  void AddCaption(std::string ACaption) { FCaptions.push_back(std::move(ACaption)); }
  // Read without marking the argument used.
  int Value() const { return FValue; }
  void SetValue(int AValue);
  int DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(int AValue) { FDefaultValue = AValue; }

  // "[Fast|Slow|]"
  std::string GetSyntax() const override;
  bool IsDefault() const override { return FValue == FDefaultValue; }
  void SetDefault() override { FValue = FDefaultValue; }
  // The caption at the index, or "N/A" when there is none there.
  std::string GetValueAsString() const override { return CaptionAt(FValue); }
  std::string GetDefaultValueAsString() const override { return CaptionAt(FDefaultValue); }
  // Selects the first caption equal to the text, ignoring ASCII letter case.
  void SetValueFromString(const std::string &AValue) override;

private:
  std::string CaptionAt(int AIndex) const;

  std::vector<std::string> FCaptions;
  int FValue = -1;
  int FDefaultValue = 0;
};

// A duration in main-timer ticks, typed as "1:30", "90" or "0.25".
class TTimeArgument : public TCustomArgument {
public:
  using TCustomArgument::TCustomArgument;
  static bool Holds(TArgumentKind AKind) { return AKind == TArgumentKind::akTime; }
  TArgumentKind Kind() const override { return TArgumentKind::akTime; }

  // Reading the value marks the argument used.
  TTimeSpan Value() const;
  // Never fires OnChange.
  void SetValue(TTimeSpan AValue) { FValue = AValue; }
  TTimeSpan DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(TTimeSpan AValue) { FDefaultValue = AValue; }

  std::string GetSyntax() const override { return "<time>"; }
  bool IsDefault() const override { return FValue == FDefaultValue; }
  void SetDefault() override { FValue = FDefaultValue; }
  // Seconds on the main timer: "1.5".
  std::string GetValueAsString() const override;
  std::string GetDefaultValueAsString() const override;
  void SetValueFromString(const std::string &AValue) override;

private:
  TTimeSpan FValue = 0;
  TTimeSpan FDefaultValue = 0;
};

// The argument as its class when its kind belongs to that class, else null.
template <class TArgument> TArgument *ArgumentAs(TCustomArgument *AArgument) {
  return AArgument != nullptr && TArgument::Holds(AArgument->Kind())
             ? static_cast<TArgument *>(AArgument)
             : nullptr;
}

template <class TArgument> const TArgument *ArgumentAs(const TCustomArgument *AArgument) {
  return AArgument != nullptr && TArgument::Holds(AArgument->Kind())
             ? static_cast<const TArgument *>(AArgument)
             : nullptr;
}

} // namespace rw
