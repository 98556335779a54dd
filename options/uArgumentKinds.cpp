#include "options/uArgumentKinds.h"

#include "options/uTimeText.h"
#include "services/uExceptions.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace rw {

// ---- switch ----

TSwitchArgument::TSwitchArgument(std::string AShortcut, std::string ADescription)
    : TCustomArgument(std::move(AShortcut), std::move(ADescription)) {
  SetRequireCheck(TRequireCheck::rcOptional);
}

void TSwitchArgument::SetValue(bool AValue) {
  if (FValue == AValue)
    return;
  FValue = AValue;
  DoChange();
}

void TSwitchArgument::SetValueFromString(const std::string &AValue) {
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
  return std::to_string(Value());
}

std::string TNumericArgument::GetDefaultValueAsString() const {
  return std::to_string(FDefaultValue);
}

void TNumericArgument::SetValueFromString(const std::string &AValue) {
  SetValue(StrToInt64(AValue));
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
  return stat(APath.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool IsFile(const std::string &APath) {
  struct stat Info;
  return stat(APath.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

} // namespace

void TDirectoryArgument::SetValueFromString(const std::string &AValue) {
  std::string Path = Resolve(AValue);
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
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FCaptions.size())
    return "N/A";
  return FCaptions[static_cast<size_t>(AIndex)];
}

void TComboArgument::SetValueFromString(const std::string &AValue) {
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

int64_t StrToInt64(const std::string &AText) {
  const char *First = AText.data();
  const char *Last = First + AText.size();
  // from_chars takes a minus but no plus.
  if (First != Last && *First == '+' && First + 1 != Last && First[1] != '-')
    ++First;
  int64_t Result = 0;
  const auto [End, Error] = std::from_chars(First, Last, Result);
  if (Error != std::errc() || End != Last || First == Last)
    throw EConvertError(QuotedStr(AText) + " is not a valid integer value");
  return Result;
}

namespace {

// The value of the environment variable whose name equals AName ignoring
// letter case; an exact match wins over one that differs in case.
const char *FindEnvironment(const std::string &AName) {
  if (const char *Exact = getenv(AName.c_str()))
    return Exact;
  for (char **Entry = environ; Entry != nullptr && *Entry != nullptr; ++Entry) {
    const std::string Item = *Entry;
    const size_t Equals = Item.find('=');
    if (Equals != std::string::npos && SameTextAscii(Item.substr(0, Equals), AName))
      return *Entry + Equals + 1;
  }
  return nullptr;
}

} // namespace

std::string ExpandEnvironmentNames(const std::string &AText) {
  std::string Result;
  size_t Position = 0;
  while (Position < AText.size()) {
    const size_t Open = AText.find('%', Position);
    const size_t Close = Open == std::string::npos ? Open : AText.find('%', Open + 1);
    if (Close == std::string::npos) {
      Result.append(AText, Position);
      break;
    }
    Result.append(AText, Position, Open - Position);
    const std::string Name = AText.substr(Open + 1, Close - Open - 1);
    const char *Value = Name.empty() ? nullptr : FindEnvironment(Name);
    if (Value != nullptr)
      Result += Value;
    else
      Result.append(AText, Open, Close - Open + 1);
    Position = Close + 1;
  }
  return Result;
}

std::string NormalizePath(const std::string &APath) {
  const bool Absolute = !APath.empty() && APath[0] == '/';
  std::vector<std::string> Parts;
  size_t Position = 0;
  while (Position <= APath.size()) {
    size_t Slash = APath.find('/', Position);
    if (Slash == std::string::npos)
      Slash = APath.size();
    const std::string Part = APath.substr(Position, Slash - Position);
    if (Part == "..") {
      if (!Parts.empty() && Parts.back() != "..")
        Parts.pop_back();
      else if (!Absolute)
        Parts.push_back(Part); // a relative path may climb; the root cannot
    } else if (!Part.empty() && Part != ".") {
      Parts.push_back(Part);
    }
    Position = Slash + 1;
  }
  std::string Result = Absolute ? "/" : "";
  for (size_t I = 0; I < Parts.size(); ++I)
    Result += (I > 0 ? "/" : "") + Parts[I];
  return Result.empty() ? "." : Result;
}

std::string ResolvePath(const std::string &AText, const std::string &ABaseFolder) {
  if (AText.empty())
    return NormalizePath(ABaseFolder);
  const std::string Expanded = ExpandEnvironmentNames(AText);
  if (!Expanded.empty() && Expanded[0] == '/')
    return NormalizePath(Expanded);
  return NormalizePath(ABaseFolder + "/" + Expanded);
}

const std::string &StartFolder() {
  static const std::string Folder = [] {
    char Buffer[PATH_MAX];
    return getcwd(Buffer, sizeof(Buffer)) != nullptr ? std::string(Buffer) : std::string("/");
  }();
  return Folder;
}

namespace {
// Relative paths must mean what they meant at start, even after the program
// changes its working folder, so the folder is taken before main runs.
[[maybe_unused]] const bool StartFolderTaken = !StartFolder().empty();
} // namespace

const std::string &ExecutableFolder() {
  static const std::string Folder = [] {
    char Buffer[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
    if (Length <= 0)
      return StartFolder();
    const std::string Path(Buffer, static_cast<size_t>(Length));
    const size_t Slash = Path.rfind('/');
    return Slash == 0 || Slash == std::string::npos ? std::string("/") : Path.substr(0, Slash);
  }();
  return Folder;
}

} // namespace rw
