// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArgumentKinds.h"

#include "options/uTimeText.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uText.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Converts argument text into typed values, checks it and formats values back into text. Text
// enters through SetValueFromString, which for switches, numbers, plain strings and captions ends
// in a SetValue that calls DoChange only if the stored value differs. Folder, file and time
// arguments write the field directly and stay silent, while a button calls DoChange for whatever
// text it gets. Numbers, strings and times are read through Value(), which also marks the argument
// used.
extern char **environ;

namespace rw {

// ---- switch ----

TSwitchArgument::TSwitchArgument(std::string AShortcut, std::string ADescription)
    : TCustomArgument(std::move(AShortcut), std::move(ADescription)) {
  // Keeps switches out of TArguments::RequiredArgumentCount, which counts only rcRequired.
  SetRequireCheck(TRequireCheck::rcOptional);
}

void TSwitchArgument::SetValue(bool AValue) {
  if (FValue == AValue)
    return;
  FValue = AValue;
  DoChange();
}

void TSwitchArgument::SetValueFromString(const std::string &AValue) {
  // Empty text has to mean true, because "-h" on a command line arrives here as the name h with an
  // empty value.
  const std::string Upper = UpperCaseAscii(AValue);
  if (Upper == "FALSE" || Upper == "0")
    SetValue(false);
  else if (Upper.empty() || Upper == "TRUE" || Upper == "1")
    SetValue(true);
  else
    throw EParseError("Argument " + QuotedStr(Shortcut()) + " is switch, ",
                      {"{no value}", "false", "true", "0", "1"}, AValue);
}

// ---- numeric ----

int64_t TNumericArgument::Value() const {
  MarkUsed();
  return FValue;
}

void TNumericArgument::SetValue(int64_t AValue) {
  if (FValue == AValue)
    return;
  FValue = AValue;
  DoChange();
}

std::string TNumericArgument::GetSyntax() const {
  return "<" + NumericalSet().Description() + ">";
}

std::string TNumericArgument::GetValueAsString() const {
  // Goes through Value(), so even printing the number marks the argument used; printing the
  // default does not.
  return std::to_string(Value());
}

std::string TNumericArgument::GetDefaultValueAsString() const {
  return std::to_string(FDefaultValue);
}

void TNumericArgument::SetValueFromString(const std::string &AValue) {
  SetValue(StrToInt64(AValue));
  // Tests the field rather than Value(), so parsing alone does not mark the argument used.
  // DoChange has already run by now if the number was new, even for one outside the set.
  if (!NumericalSet().Contains(FValue))
    throw EArgumentException("Invalid argument '" + Shortcut() + "' value '" +
                             std::to_string(FValue) + "'. " + NumericalSet().Description() +
                             " expected.");
}

// ---- string and paths ----

const std::string &TStringArgument::Value() const {
  MarkUsed();
  return FValue;
}

void TStringArgument::SetValue(const std::string &AValue) {
  if (FValue == AValue)
    return;
  FValue = AValue;
  DoChange();
}

std::string TPathArgument::Resolve(const std::string &AText) const {
  return ResolvePath(AText, FBaseFolder.empty() ? StartFolder() : FBaseFolder);
}

namespace {

bool IsDirectory(const std::string &APath) {
  struct stat Info;
  // stat follows symbolic links, so a link to a folder passes; a failed stat, as for a missing
  // path, gives false.
  return stat(APath.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool IsFile(const std::string &APath) {
  struct stat Info;
  return stat(APath.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

} // namespace

void TDirectoryArgument::SetValueFromString(const std::string &AValue) {
  std::string Path = Resolve(AValue);
  // The empty test must come first, since back() on an empty string is undefined.
  if (Path.empty() || Path.back() != '/')
    Path += '/';
  StoreValue(Path);
  if (MustExists() && !IsDirectory(Path))
    throw EDirectoryNotFoundException("Directory " + Path + " not found.");
}

void TFileNameArgument::SetValueFromString(const std::string &AValue) {
  StoreValue(Resolve(AValue));
  // The file is looked for beside the program, whatever the working folder.
  if (MustExists() &&
      !IsFile(ResolvePath(AValue, FProgramFolder.empty() ? ExecutableFolder() : FProgramFolder)))
    throw EIOException("File \"" + AValue + "\" not found.");
}

// ---- button ----

void TButtonArgument::SetValueFromString(const std::string &) {
  DoChange();
}

// ---- combo ----

void TComboArgument::SetValue(int AValue) {
  if (FValue == AValue)
    return;
  FValue = AValue;
  DoChange();
}

std::string TComboArgument::GetSyntax() const {
  std::string Result = "[";
  for (const std::string &Caption : FCaptions)
    Result += Caption + "|";
  return Result + "]";
}

std::string TComboArgument::CaptionAt(int AIndex) const {
  // The sign test must precede the cast: -1, the initial FValue, would become a huge size_t.
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FCaptions.size())
    return "N/A";
  return FCaptions[static_cast<size_t>(AIndex)];
}

void TComboArgument::SetValueFromString(const std::string &AValue) {
  // With duplicate captions the lowest index wins. Text that matches none leaves the value as it
  // was and raises an error listing the captions.
  for (size_t I = 0; I < FCaptions.size(); ++I)
    if (SameTextAscii(FCaptions[I], AValue)) {
      SetValue(static_cast<int>(I));
      return;
    }
  throw EParseError("Invalid argument " + QuotedStr(Shortcut()) + " value, ", FCaptions, AValue);
}

// ---- time ----

TTimeSpan TTimeArgument::Value() const {
  MarkUsed();
  return FValue;
}

std::string TTimeArgument::GetValueAsString() const {
  return TimeValueText(Value());
}

std::string TTimeArgument::GetDefaultValueAsString() const {
  return TimeValueText(FDefaultValue);
}

void TTimeArgument::SetValueFromString(const std::string &AValue) {
  FValue = TimeSpanFromMilliseconds(TimeTextToMilliseconds(AValue));
}

// ---- helpers ----

} // namespace rw
