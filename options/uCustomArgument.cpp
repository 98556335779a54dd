// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uCustomArgument.h"

namespace rw {

// Builds the texts that describe an argument and names the arguments it depends on that were not
// given. Preview joins the shortcut, the syntax word from the derived class and the require state
// into help text, while Check and GetRequireList walk the pointers that Require stored. Those
// pointers are not owned, so the required arguments must live as long as these calls are made.
TCustomArgument::TCustomArgument(std::string AShortcut, std::string ADescription)
    : FDescription(std::move(ADescription)), FShortcut(std::move(AShortcut)) {}

std::string TCustomArgument::Preview() const {
  // A disabled argument gives no help text at all, not even its list of required arguments.
  if (FRequireCheck == TRequireCheck::rcDisabled)
    return {};
  std::string Result = GetArgumentShortcutAndSyntax() + " " + FDescription;
  const std::string RequiredOrOptional = GetRequiredOrOptional();
  if (!RequiredOrOptional.empty())
    Result += " (" + RequiredOrOptional + ")";
  Result += "\n";
  if (!FRequires.empty()) {
    Result += "  Requires: ";
    for (const TCustomArgument *Required : FRequires)
      Result += "\"" + Required->Shortcut() + "\";";
    Result += "\r\n";
  }
  return Result;
}

std::string TCustomArgument::GetRequired() const {
  switch (FRequireCheck) {
  case TRequireCheck::rcRequired:
    return "yes";
  case TRequireCheck::rcOptional:
    return "no";
  case TRequireCheck::rcDisabled:
    break;
  }
  return {};
}

std::string TCustomArgument::GetRequiredOrOptional() const {
  switch (FRequireCheck) {
  case TRequireCheck::rcRequired:
    return "required";
  case TRequireCheck::rcOptional:
    return "optional";
  case TRequireCheck::rcDisabled:
    break;
  }
  return {};
}

// Does not look at whether this argument was itself given, so the caller decides that first.
// Asking Exists also marks each required argument as used.
std::string TCustomArgument::Check() const {
  std::string Result;
  for (const TCustomArgument *Required : FRequires)
    if (!Required->Exists())
      Result +=
          "Argument \"" + FShortcut + "\" requires argument \"" + Required->Shortcut() + "\"\n";
  return Result;
}

std::string TCustomArgument::GetRequireList() const {
  if (FRequires.empty())
    return {};
  std::string Result = "\n  requires: ";
  for (const TCustomArgument *Required : FRequires)
    Result += "\"" + Required->Shortcut() + "\";";
  return Result;
}

std::string TCustomArgument::GetArgumentShortcutAndSyntax() const {
  std::string Result = "-" + FShortcut;
  const std::string Syntax = GetSyntax();
  if (!Syntax.empty())
    Result += " " + Syntax;
  return Result;
}

// Runs the handler inside the setter's call; an empty std::function would throw if called, hence
// the test.
void TCustomArgument::DoChange() {
  if (FOnChange)
    FOnChange(*this);
}

} // namespace rw
