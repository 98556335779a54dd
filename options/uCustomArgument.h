// SPDX-License-Identifier: GPL-3.0-or-later
// The common part of every argument: a named, typed value with a default, a
// text form and a parser for text input. Arguments serve both the program's
// own command-line switches and the options an engine announces.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rw {

enum class TRequireCheck { rcRequired, rcOptional, rcDisabled };

// Which argument class an argument is: callers dispatch on it instead of
// trying casts.
enum class TArgumentKind {
  akSwitch,            // TSwitchArgument
  akNumeric,           // a TNumericArgument with a set of its own
  akNumericalInterval, // TNumericalIntervalArgument
  akString,            // TStringArgument
  akDirectory,         // TDirectoryArgument
  akFileName,          // TFileNameArgument
  akButton,            // TButtonArgument
  akCombo,             // TComboArgument
  akTime               // TTimeArgument
};

class TCustomArgument;
// Fired by a value setter when the value changes; the sender is the argument.
using TArgumentNotifyEvent = std::function<void(TCustomArgument &)>;

class TCustomArgument {
public:
  explicit TCustomArgument(std::string AShortcut = {}, std::string ADescription = "???");
  virtual ~TCustomArgument() = default;
  TCustomArgument(const TCustomArgument &) = delete;
  TCustomArgument &operator=(const TCustomArgument &) = delete;

  // The name after "-" or "/" on a command line, and the engine option's name.
  const std::string &Shortcut() const { return FShortcut; }
  void SetShortcut(std::string AValue) { FShortcut = std::move(AValue); }
  const std::string &Description() const { return FDescription; }
  void SetDescription(std::string AValue) { FDescription = std::move(AValue); }
  TRequireCheck RequireCheck() const { return FRequireCheck; }
  void SetRequireCheck(TRequireCheck AValue) { FRequireCheck = AValue; }
  const TArgumentNotifyEvent &OnChange() const { return FOnChange; }
  void SetOnChange(TArgumentNotifyEvent AValue) { FOnChange = std::move(AValue); }

  // Whether the command line gave the argument; asking counts as using it.
  bool Exists() const {
    FUsed = true;
    return FExists;
  }
  bool ExistsNoUsed() const { return FExists; }
  void SetExists(bool AValue) { FExists = AValue; }
  // Set once the program has read the argument (its Exists or its value), so
  // that switches nobody looks at can be reported.
  bool Used() const { return FUsed; }
  void SetUsed(bool AValue) { FUsed = AValue; }
  bool RequiredNotFound() const { return !FExists && FRequireCheck == TRequireCheck::rcRequired; }
  // Arguments that must be given too when this one is; not owned.
  const std::vector<TCustomArgument *> &Requires() const { return FRequires; }

  virtual TArgumentKind Kind() const = 0;
  // The word shown after the name: "<text>", "[Fast|Slow|]", or nothing.
  virtual std::string GetSyntax() const = 0;
  virtual bool IsDefault() const = 0;
  // Copies the default into the value; never fires OnChange.
  virtual void SetDefault() = 0;
  // One help line: name, syntax, description and whether it is required.
  virtual std::string Preview() const;
  // "yes", "no" or empty (disabled).
  virtual std::string GetRequired() const;
  // "required", "optional" or empty (disabled).
  virtual std::string GetRequiredOrOptional() const;
  virtual std::string GetValueAsString() const = 0;
  // The default in the form of GetValueAsString.
  virtual std::string GetDefaultValueAsString() const = 0;
  // Raises an error naming the argument when the text is no valid value.
  virtual void SetValueFromString(const std::string &AValue) = 0;

  // One line per required argument that the command line lacks.
  std::string Check() const;
  void Require(TCustomArgument &AArgument) { FRequires.push_back(&AArgument); }
  // A line feed and the names of the required arguments, or empty.
  std::string GetRequireList() const;
  // "-Name" and the syntax: "-h", "-Hash <Interval [1..1,024]>".
  std::string GetArgumentShortcutAndSyntax() const;

protected:
  void DoChange();
  // Value getters record the read; reading is logically const.
  void MarkUsed() const { FUsed = true; }

private:
  TArgumentNotifyEvent FOnChange;
  std::vector<TCustomArgument *> FRequires;
  std::string FDescription;
  mutable bool FUsed = false;
  bool FExists = false;
  std::string FShortcut;
  TRequireCheck FRequireCheck = TRequireCheck::rcRequired;
};

} // namespace rw
